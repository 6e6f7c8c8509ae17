/*
 * Binds width, height and both offsets of the image area to the camera. setCamera lists the four
 * features with their widgets in a table and handles each row alike: limits to the labels, value
 * to the slider and spin box. Values then flow between widgets and camera through the use cases
 * alone.
 */
#include "SizeGroupBox.h"

#include <QEvent>

#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/RangeFeatureUseCase.h"
#include "liblumeyard/StringFeatureUseCase.h"
#include "ui_SizeGroupBox.h"

using liblumeyard::FeatureRole;
using liblumeyard::toInt;

SizeGroupBox::SizeGroupBox(QWidget* parent) : QGroupBox(parent), ui_(new Ui_SizeGroupBox)
{
    ui_->setupUi(this);
}

SizeGroupBox::~SizeGroupBox()
{
    delete ui_;
}

void SizeGroupBox::setCamera(liblumeyard::CameraInterface* camera)
{
    // Holds what differs between the features; the widgets belong to the form.
    struct Row {
        const char* feature;
        liblumeyard::NodeLabel* minimum;
        liblumeyard::NodeLabel* maximum;
        liblumeyard::NodeSlider* slider;
        liblumeyard::NodeSpinBox* spinBox;
    };
    const Row rows[] = {
        {"Width", ui_->labelWidthMin, ui_->labelWidthMax, ui_->sliderWidth, ui_->spinBoxWidth},
        {"Height", ui_->labelHeightMin, ui_->labelHeightMax, ui_->sliderHeight, ui_->spinBoxHeight},
        {"OffsetX", ui_->labelOffsetXMin, ui_->labelOffsetXMax, ui_->sliderOffsetX, ui_->spinBoxOffsetX},
        {"OffsetY", ui_->labelOffsetYMin, ui_->labelOffsetYMax, ui_->sliderOffsetY, ui_->spinBoxOffsetY},
    };
    for (const Row& row : rows) {
        // Both labels share this use case and differ only in the role they ask for.
        auto* limits = new liblumeyard::StringFeatureUseCase(camera, row.feature, this);
        row.minimum->setUseCase(limits, toInt(FeatureRole::MinimumRole));
        row.maximum->setUseCase(limits, toInt(FeatureRole::MaximumRole));
        // Slider and spin box share one range use case, as both work on the same plain scale; the
        // exposure box, with its logarithmic slider, needs two.
        auto* range = new liblumeyard::RangeFeatureUseCase(camera, row.feature, this);
        row.slider->setUseCase(range);
        row.spinBox->setUseCase(range);
    }
}

void SizeGroupBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    // Other change events, such as a new font or the enabled state, are left to the base class.
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
