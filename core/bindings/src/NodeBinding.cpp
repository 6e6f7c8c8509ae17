/*
 * Lets a widget change its binding without keeping anything of the old one. The new access rule is
 * a child of the widget, so Qt deletes it with the widget unless a rebinding does so earlier.
 */
#include "NodeBinding.h"

#include <QWidget>

#include "liblumeyard/CheckAccessModeUseCase.h"
#include "liblumeyard/FeatureChangedUseCase.h"
#include "liblumeyard/SelectorFeatureUseCase.h"

namespace liblumeyard {

void releaseBinding(QObject* widget, QObject* source, CheckAccessModeUseCase*& access)
{
    if (source != nullptr) {
        QObject::disconnect(source, nullptr, widget, nullptr);
    }
    // Deleting null does nothing, so a first binding needs no case of its own.
    delete access;
    access = nullptr;
}

CheckAccessModeUseCase* accessRuleFor(QWidget* widget, FeatureChangedUseCase* useCase, std::function<bool()> condition)
{
    return new CheckAccessModeUseCase(useCase->camera(), useCase->name(0), widget, widget, std::move(condition));
}

CheckAccessModeUseCase* accessRuleFor(QWidget* widget, SelectorFeatureUseCase* useCase)
{
    return new CheckAccessModeUseCase(useCase->camera(), useCase->name(0), useCase->selectorName(),
                                      useCase->selectorValue(), widget, widget, always);
}

}  // namespace liblumeyard
