/*
 * Ties the trigger and acquisition controls of the form to named camera features through use case
 * objects. TriggerDelay takes three of them: one for the limit labels, one for the logarithmic
 * slider and one for the spin box. The combo boxes go through enumeration use cases and the
 * software trigger button through a command. The bindings are made in setCamera; after that this
 * class reacts to language changes alone.
 */
#include "TriggerWidget.h"

#include <QEvent>

#include "liblumeyard/CommandFeatureUseCase.h"
#include "liblumeyard/EnumerationFeatureUseCase.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/LogarithmicFeatureUseCase.h"
#include "liblumeyard/RangeFeatureUseCase.h"
#include "liblumeyard/StringFeatureUseCase.h"
#include "ui_TriggerWidget.h"

using liblumeyard::EnumerationFeatureUseCase;
using liblumeyard::FeatureRole;
using liblumeyard::toInt;

namespace {
// Applies to the delay slider alone; the spin box has a use case of its own that never receives
// this number.
constexpr int kTriggerSliderSteps = 1000;
}

TriggerWidget::TriggerWidget(QWidget* parent) : QWidget(parent), ui_(new Ui_TriggerWidget)
{
    ui_->setupUi(this);
    // Bound like the other trigger settings, but not offered.
    ui_->labelTriggerOverlap->hide();
    ui_->comboBoxTriggerOverlap->hide();
}

TriggerWidget::~TriggerWidget()
{
    delete ui_;
}

void TriggerWidget::setCamera(liblumeyard::CameraInterface* camera)
{
    const QString delay = QStringLiteral("TriggerDelay");
    auto* limits = new liblumeyard::StringFeatureUseCase(camera, delay, this);
    ui_->labelTriggerDelayMin->setUseCase(limits, toInt(FeatureRole::MinimumRole));
    ui_->labelTriggerDelayMax->setUseCase(limits, toInt(FeatureRole::MaximumRole));
    // The delay's slider and spin box cannot share a use case as a linear pair could: the slider
    // moves in logarithmic steps while the spin box takes the delay itself. They meet through the
    // camera's TriggerDelay feature.
    auto* logarithmic = new liblumeyard::LogarithmicFeatureUseCase(camera, delay, this);
    logarithmic->setSteps(kTriggerSliderSteps);
    ui_->sliderTriggerDelay->setUseCase(logarithmic);
    ui_->spinBoxTriggerDelay->setUseCase(new liblumeyard::RangeFeatureUseCase(camera, delay, this));
    ui_->pushButtonTriggerSoftware->setUseCase(
        new liblumeyard::CommandFeatureUseCase(camera, QStringLiteral("TriggerSoftware"), this));
    ui_->comboBoxTriggerSource->setUseCase(
        new EnumerationFeatureUseCase(camera, QStringLiteral("TriggerSource"), this));
    ui_->comboBoxTriggerActivation->setUseCase(
        new EnumerationFeatureUseCase(camera, QStringLiteral("TriggerActivation"), this));
    ui_->comboBoxTriggerSelector->setUseCase(
        new EnumerationFeatureUseCase(camera, QStringLiteral("TriggerSelector"), this));
    ui_->comboBoxTriggerOverlap->setUseCase(
        new EnumerationFeatureUseCase(camera, QStringLiteral("TriggerOverlap"), this));
    ui_->comboBoxTriggerMode->setUseCase(new EnumerationFeatureUseCase(camera, QStringLiteral("TriggerMode"), this));
    ui_->comboBoxAcquisitionMode->setUseCase(
        new EnumerationFeatureUseCase(camera, QStringLiteral("AcquisitionMode"), this));
    ui_->spinBoxFrameCount->setUseCase(
        new liblumeyard::RangeFeatureUseCase(camera, QStringLiteral("AcquisitionFrameCount"), this));
}

void TriggerWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
