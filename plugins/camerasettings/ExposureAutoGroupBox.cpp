/*
 * Binds the exposure controls to camera features by name. setCamera gives each widget a use case
 * that links it to its feature: the host switch, the automatic mode, and the exposure time, which
 * feeds two limit labels, a slider and a spin box. The host switch additionally comes under the
 * pixel format rule, which may uncheck and disable it.
 */
#include "ExposureAutoGroupBox.h"

#include <QEvent>

#include "HostPixelFormatRule.h"
#include "liblumeyard/BooleanFeatureUseCase.h"
#include "liblumeyard/EnumerationFeatureUseCase.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/LogarithmicFeatureUseCase.h"
#include "liblumeyard/RangeFeatureUseCase.h"
#include "liblumeyard/StringFeatureUseCase.h"
#include "ui_ExposureAutoGroupBox.h"

using liblumeyard::FeatureRole;
using liblumeyard::toInt;

namespace {
// Number of steps given to the logarithmic use case behind the slider.
constexpr int sliderSteps = 1000;
}

ExposureAutoGroupBox::ExposureAutoGroupBox(QWidget* parent)
    : QGroupBox(tr("Exposure auto settings"), parent), ui_(new Ui_ExposureAutoGroupBox)
{
    ui_->setupUi(this);
    // show() on a child only lifts its own hidden state; it reaches the screen together with its
    // parent.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui_->labelExposureAuto, ui_->comboBoxExposureAuto, ui_->checkBoxHost, ui_->labelExposure,
             ui_->sliderExposure, ui_->spinBoxExposure, ui_->labelExposureMin, ui_->labelExposureMax}) {
        widget->show();
    }
}

ExposureAutoGroupBox::~ExposureAutoGroupBox()
{
    delete ui_;
}

void ExposureAutoGroupBox::setCamera(liblumeyard::CameraInterface* camera)
{
    ui_->checkBoxHost->setUseCase(
        new liblumeyard::BooleanFeatureUseCase(camera, QStringLiteral("ExposureAutoHostEnable"), this));
    installHostPixelFormatRule(ui_->checkBoxHost, camera);
    ui_->comboBoxExposureAuto->setUseCase(
        new liblumeyard::EnumerationFeatureUseCase(camera, QStringLiteral("ExposureAuto"), this));
    const QString exposure = QStringLiteral("ExposureTime");
    // One use case serves both labels, and the role passed along decides which limit a label
    // shows.
    auto* limits = new liblumeyard::StringFeatureUseCase(camera, exposure, this);
    ui_->labelExposureMin->setUseCase(limits, toInt(FeatureRole::MinimumRole));
    ui_->labelExposureMax->setUseCase(limits, toInt(FeatureRole::MaximumRole));
    // Slider and spin box reach the same feature through separate use cases: the slider moves on a
    // logarithmic scale, where equal steps stand for equal ratios, while the spin box works on the
    // plain range.
    auto* logarithmic = new liblumeyard::LogarithmicFeatureUseCase(camera, exposure, this);
    logarithmic->setSteps(sliderSteps);
    ui_->sliderExposure->setUseCase(logarithmic);
    ui_->spinBoxExposure->setUseCase(new liblumeyard::RangeFeatureUseCase(camera, exposure, this));
}

void ExposureAutoGroupBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
