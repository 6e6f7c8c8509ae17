/*
 * Keeps a check box and a boolean camera feature in step: a change of the box is written to the
 * camera, and a change in the camera is read into the box.
 */
#include "liblumeyard/NodeCheckBox.h"

#include <QSignalBlocker>

#include "NodeBinding.h"
#include "liblumeyard/BooleanFeatureUseCase.h"

namespace liblumeyard {

NodeCheckBox::NodeCheckBox(QWidget* parent) : QCheckBox(parent)
{
    connect(this, &QCheckBox::stateChanged, this, &NodeCheckBox::onStateChanged);
}

void NodeCheckBox::setUseCase(BooleanFeatureUseCase* useCase)
{
    releaseBinding(this, useCase_, access_);
    useCase_ = useCase;
    access_ = accessRuleFor(this, useCase);
    connect(useCase, &FeatureChangedUseCase::dataChanged, this, &NodeCheckBox::onDataChanged);
}

void NodeCheckBox::onDataChanged(const QString&, const QVector<int>&)
{
    // With signals blocked, the camera's value is not written straight back through
    // onStateChanged().
    const QSignalBlocker blocker(this);
    setChecked(useCase_->value());
}

void NodeCheckBox::onStateChanged(int state)
{
    if (useCase_ != nullptr) {
        useCase_->setValue(state == Qt::Checked);
    }
}

}  // namespace liblumeyard
