/*
 * Shows an enumeration feature through the use case's own item model and writes the entry the user
 * picks. The current entry is looked up again after a feature change and after a change of the
 * rows, since new rows can move the selection.
 */
#include "liblumeyard/NodeComboBox.h"

#include "NodeBinding.h"
#include "liblumeyard/EnumerationFeatureUseCase.h"

namespace liblumeyard {

NodeComboBox::NodeComboBox(QWidget* parent) : QComboBox(parent) {}

void NodeComboBox::setUseCase(EnumerationFeatureUseCase* useCase)
{
    releaseBinding(this, useCase_, access_);
    useCase_ = useCase;
    access_ = accessRuleFor(this, useCase);
    setModel(useCase->model());
    connect(useCase, &FeatureChangedUseCase::dataChanged, this, &NodeComboBox::showCurrentEntry);
    connect(useCase, &EnumerationFeatureUseCase::entriesModelChanged, this, &NodeComboBox::showCurrentEntry);
    // Only the user's choice is reported as activated, so showing the camera's entry never writes.
    connect(this, &QComboBox::textActivated, this, &NodeComboBox::onActivated, Qt::UniqueConnection);
}

void NodeComboBox::onActivated(const QString& text)
{
    if (useCase_ != nullptr) {
        useCase_->setCurrentEntry(text);
    }
}

void NodeComboBox::showCurrentEntry()
{
    // In a box that is not editable, a text found in no row leaves the selection alone.
    setCurrentText(useCase_->currentEntry());
}

}  // namespace liblumeyard
