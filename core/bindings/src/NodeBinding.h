// What every node widget does when it is bound: it drops an earlier binding and creates
// its own access rule for the bound feature.
#pragma once

#include <functional>

#include "FeatureValues.h"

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

}  // namespace liblumeyard
