/*
 * Binds the image format controls to camera features by name. setCamera gives each widget a use
 * case of its own, chosen by the kind of feature: enumerations for the mode lists, ranges for the
 * factors and booleans for the two reverse switches. No values pass through this class itself; it
 * only sets up the links and keeps the form's texts translated.
 */
#include "FormatGroupBox.h"

#include <QEvent>

#include "liblumeyard/BooleanFeatureUseCase.h"
#include "liblumeyard/EnumerationFeatureUseCase.h"
#include "liblumeyard/RangeFeatureUseCase.h"
#include "ui_FormatGroupBox.h"

FormatGroupBox::FormatGroupBox(QWidget* parent) : QGroupBox(parent), ui_(new Ui_FormatGroupBox)
{
    ui_->setupUi(this);
}

FormatGroupBox::~FormatGroupBox()
{
    delete ui_;
}

void FormatGroupBox::setCamera(liblumeyard::CameraInterface* camera)
{
    using liblumeyard::EnumerationFeatureUseCase;
    using liblumeyard::RangeFeatureUseCase;
    // Features are addressed by text, so a misspelt name still compiles. Mode and factor are
    // separate features, and each direction has its own pair.
    ui_->comboBoxBinningHorizontalMode->setUseCase(
        new EnumerationFeatureUseCase(camera, "BinningHorizontalMode", this));
    ui_->comboBoxBinningVerticalMode->setUseCase(new EnumerationFeatureUseCase(camera, "BinningVerticalMode", this));
    ui_->doubleSpinBoxBinningHorizontal->setUseCase(new RangeFeatureUseCase(camera, "BinningHorizontal", this));
    ui_->doubleSpinBoxBinningVertical->setUseCase(new RangeFeatureUseCase(camera, "BinningVertical", this));
    ui_->comboBoxDecimationHorizontalMode->setUseCase(
        new EnumerationFeatureUseCase(camera, "DecimationHorizontalMode", this));
    ui_->comboBoxDecimationVerticalMode->setUseCase(
        new EnumerationFeatureUseCase(camera, "DecimationVerticalMode", this));
    ui_->doubleSpinBoxDecimationHorizontal->setUseCase(new RangeFeatureUseCase(camera, "DecimationHorizontal", this));
    ui_->doubleSpinBoxDecimationVertical->setUseCase(new RangeFeatureUseCase(camera, "DecimationVertical", this));
    ui_->checkBoxReverseX->setUseCase(new liblumeyard::BooleanFeatureUseCase(camera, "ReverseX", this));
    ui_->checkBoxReverseY->setUseCase(new liblumeyard::BooleanFeatureUseCase(camera, "ReverseY", this));
}

void FormatGroupBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    // The language change also arrives here as an event; the form's texts stay in the old language
    // until they are set again.
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
