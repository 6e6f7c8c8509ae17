/*
 * Binds two limit labels, a slider and a spin box to the camera's AcquisitionFrameRate feature,
 * and a check box to its enable switch. The bindings are made in setCamera through use case
 * objects that this class keeps no pointer to. A language change afterwards touches the form's
 * texts and leaves the bindings alone.
 */
#include "SpeedGroupBox.h"

#include <QEvent>

#include "liblumeyard/BooleanFeatureUseCase.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/RangeFeatureUseCase.h"
#include "liblumeyard/StringFeatureUseCase.h"
#include "ui_SpeedGroupBox.h"

using liblumeyard::FeatureRole;
using liblumeyard::toInt;

SpeedGroupBox::SpeedGroupBox(QWidget* parent) : QGroupBox(tr("Speed settings"), parent), ui_(new Ui_SpeedGroupBox)
{
    ui_->setupUi(this);
    // The camera's own frame-rate switch is bound but never offered.
    ui_->checkBoxFramerateAuto->hide();
}

SpeedGroupBox::~SpeedGroupBox()
{
    delete ui_;
}

void SpeedGroupBox::setCamera(liblumeyard::CameraInterface* camera)
{
    const QString frameRate = QStringLiteral("AcquisitionFrameRate");
    auto* limits = new liblumeyard::StringFeatureUseCase(camera, frameRate, this);
    ui_->labelFramerateMin->setUseCase(limits, toInt(FeatureRole::MinimumRole));
    ui_->labelFramerateMax->setUseCase(limits, toInt(FeatureRole::MaximumRole));
    // Slider and spin box share this one use case and so work on the same range; the two labels
    // share the string one and are told apart by role.
    auto* range = new liblumeyard::RangeFeatureUseCase(camera, frameRate, this);
    ui_->sliderFramerate->setUseCase(range);
    ui_->doubleSpinBoxFramerate->setUseCase(range);
    ui_->checkBoxFramerateAuto->setUseCase(
        new liblumeyard::BooleanFeatureUseCase(camera, QStringLiteral("AcquisitionFrameRateEnable"), this));
}

void SpeedGroupBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
