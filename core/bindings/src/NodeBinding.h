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

}  // namespace liblumeyard
