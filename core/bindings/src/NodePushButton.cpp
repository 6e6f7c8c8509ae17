#include "liblumeyard/NodePushButton.h"

#include "NodeBinding.h"
#include "liblumeyard/CommandFeatureUseCase.h"

namespace liblumeyard {

NodePushButton::NodePushButton(QWidget* parent) : QPushButton(parent) {}

void NodePushButton::setUseCase(CommandFeatureUseCase* useCase)
{
    releaseBinding(this, nullptr, access_);
    useCase_ = useCase;
    access_ = accessRuleFor(this, useCase);
    // The command runs on the press; releasing or clicking adds nothing.
    connect(this, &QPushButton::pressed, this, &NodePushButton::onPushButtonPressed, Qt::UniqueConnection);
}

void NodePushButton::onPushButtonPressed()
{
    if (useCase_ != nullptr) {
        useCase_->execute();
    }
}

}  // namespace liblumeyard
