/*
 * Binds the form's rows to four camera features through use cases owned by the box. Three features
 * have rows of the same shape and are wired from a table in setCamera; SkipFrames follows by hand,
 * because its caption is bound as well. After setCamera the class only reacts to language changes,
 * and values pass between widgets and use cases.
 */
#include "BrightnessAutoGroupBox.h"

#include <QEvent>

#include "liblumeyard/FeatureChangedUseCase.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/RangeFeatureUseCase.h"
#include "ui_BrightnessAutoGroupBox.h"

using liblumeyard::FeatureChangedUseCase;
using liblumeyard::FeatureRole;
using liblumeyard::RangeFeatureUseCase;
using liblumeyard::toInt;

BrightnessAutoGroupBox::BrightnessAutoGroupBox(QWidget* parent)
    : QGroupBox(tr("Brightness auto settings"), parent), ui_(new Ui_BrightnessAutoGroupBox)
{
    ui_->setupUi(this);
}

BrightnessAutoGroupBox::~BrightnessAutoGroupBox()
{
    delete ui_;
}

void BrightnessAutoGroupBox::setCamera(liblumeyard::CameraInterface* camera)
{
    // One table row names a feature and the four widgets that show it. The pointers come from the
    // form, so setupUi must have run, which the constructor sees to.
    struct Parameter {
        const char* feature;
        liblumeyard::NodeLabel* minimum;
        liblumeyard::NodeLabel* maximum;
        liblumeyard::NodeSlider* slider;
        liblumeyard::NodeDoubleSpinBox* spinBox;
    };
    const Parameter parameters[] = {
        {"BrightnessAutoTarget", ui_->labelTargetMin, ui_->labelTargetMax, ui_->sliderTarget, ui_->doubleSpinBoxTarget},
        {"BrightnessAutoPercentile", ui_->labelPercentileMin, ui_->labelPercentileMax, ui_->sliderPercentile,
         ui_->doubleSpinBoxPercentile},
        {"BrightnessAutoTargetTolerance", ui_->labelTargetToleranceMin, ui_->labelTargetToleranceMax,
         ui_->sliderTargetTolerance, ui_->doubleSpinBoxTargetTolerance},
    };
    for (const Parameter& parameter : parameters) {
        // Held by its base type, since the labels need only a role of the feature; slider and spin
        // box get a second use case of their own below.
        FeatureChangedUseCase* limits = new RangeFeatureUseCase(camera, parameter.feature, this);
        parameter.minimum->setUseCase(limits, toInt(FeatureRole::MinimumRole));
        parameter.maximum->setUseCase(limits, toInt(FeatureRole::MaximumRole));
        auto* range = new RangeFeatureUseCase(camera, parameter.feature, this);
        parameter.slider->setUseCase(range);
        parameter.spinBox->setUseCase(range);
    }
    // The host names the damping row itself: its caption replaces the form's text.
    const QString skipFrames = QStringLiteral("SkipFrames");
    // Minimum, maximum and caption all come from this one use case, each label picking its part by
    // role.
    auto* labels = new FeatureChangedUseCase(camera, skipFrames, this, [] { return true; });
    ui_->labelSkipFramesMin->setUseCase(labels, toInt(FeatureRole::MinimumRole));
    ui_->labelSkipFramesMax->setUseCase(labels, toInt(FeatureRole::MaximumRole));
    ui_->labelSkipFrames->setUseCase(labels, toInt(FeatureRole::NameRole));
    auto* range = new RangeFeatureUseCase(camera, skipFrames, this);
    ui_->sliderSkipFrames->setUseCase(range);
    ui_->spinBoxSkipFrames->setUseCase(range);
}

void BrightnessAutoGroupBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
