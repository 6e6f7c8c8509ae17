// What every node widget does when it is bound: it drops an earlier binding and creates
// its own access rule for the bound feature.
#pragma once

#include <QVector>
#include <functional>

#include "FeatureValues.h"
#include "liblumeyard/FeatureRole.h"

class QObject;
class QWidget;

namespace liblumeyard {

class CheckAccessModeUseCase;
class FeatureChangedUseCase;
class SelectorFeatureUseCase;

// Disconnects the widget from the source of its earlier binding and deletes its access rule.
void releaseBinding(QObject* widget, QObject* source, CheckAccessModeUseCase*& access);

// The access rule of the use case's first watched feature, with the widget as target and parent.
CheckAccessModeUseCase* accessRuleFor(QWidget* widget, FeatureChangedUseCase* useCase,
                                      std::function<bool()> condition = always);
// The access rule of the feature under the use case's selector value.
CheckAccessModeUseCase* accessRuleFor(QWidget* widget, SelectorFeatureUseCase* useCase);

// A changed role is always remembered; it reaches the widget only while the user is not editing,
// so a camera update never overwrites what is being typed.
template <typename T, typename Apply>
void followRole(const QVector<int>& roles, FeatureRole role, bool editing, T& remembered, T fresh, Apply apply)
{
    if (!roles.contains(toInt(role))) {
        return;
    }
    remembered = fresh;
    if (!editing) {
        apply(fresh);
    }
}

// Puts the remembered camera limits and value back into a box after an edit.
// The value is compared only once the limits are back, since they may have clamped it.
template <typename Box, typename T, typename Differs>
void restoreRemembered(Box& box, T minimum, T maximum, T step, T value, Differs differs)
{
    if (box.minimum() != minimum) {
        box.setMinimum(minimum);
    }
    if (box.maximum() != maximum) {
        box.setMaximum(maximum);
    }
    if (box.singleStep() != step) {
        box.setSingleStep(step);
    }
    if (differs(box.value())) {
        box.setValue(value);
    }
}

}  // namespace liblumeyard
