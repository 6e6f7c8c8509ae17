/*
 * Lays out three gain rows that edit one feature under different selector values, next to the
 * automatic mode and its host switch. setCamera describes each row as a GainRow and lets bindRow
 * attach the use cases. The three spin boxes then get a common unit suffix, and a
 * GainDisplayUseCase takes over which rows are visible. That last step needs the complete widget
 * lists, so the rows are built first.
 */
#include "GainAutoGroupBox.h"

#include <QEvent>

#include "GainDisplayUseCase.h"
#include "GainUnitSuffix.h"
#include "HostPixelFormatRule.h"
#include "liblumeyard/BooleanFeatureUseCase.h"
#include "liblumeyard/EnumerationFeatureUseCase.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/SelectorFeatureUseCase.h"
#include "ui_GainAutoGroupBox.h"

using liblumeyard::FeatureRole;
using liblumeyard::SelectorFeatureUseCase;
using liblumeyard::toInt;

namespace {

// The feature shared by all three rows; the selector value in each GainRow decides which of the
// gains is meant.
const QString gain = QStringLiteral("Gain");
const QString gainSelector = QStringLiteral("GainSelector");

// One selector value with the widgets that show its gain. The pointers are borrowed from the form,
// which owns the widgets.
struct GainRow {
    QString selectorValue;
    liblumeyard::NodeLabel* caption;
    liblumeyard::NodeLabel* minimum;
    liblumeyard::NodeLabel* maximum;
    liblumeyard::NodeDoubleSpinBox* spinBox;
    liblumeyard::NodeSlider* slider;

    // Includes the caption and both limits, so that hiding a row leaves nothing of it behind.
    QList<QWidget*> widgets() const { return {caption, minimum, maximum, spinBox, slider}; }
};

// Creates three use cases for the same feature and selector value: one shared by the limit labels,
// one for the slider and one for the spin box.
void bindRow(const GainRow& row, liblumeyard::CameraInterface* camera, QObject* parent)
{
    auto* limits = new SelectorFeatureUseCase(camera, gain, gainSelector, row.selectorValue, parent);
    row.minimum->setUseCase(limits, toInt(FeatureRole::MinimumRole));
    row.maximum->setUseCase(limits, toInt(FeatureRole::MaximumRole));
    // The slider gets an object of its own because setNormalized applies to the whole use case;
    // the spin box and the limits keep theirs without it.
    auto* steps = new SelectorFeatureUseCase(camera, gain, gainSelector, row.selectorValue, parent);
    steps->setNormalized();
    row.slider->setUseCase(steps);
    row.spinBox->setUseCase(new SelectorFeatureUseCase(camera, gain, gainSelector, row.selectorValue, parent));
}

}  // namespace

GainAutoGroupBox::GainAutoGroupBox(QWidget* parent)
    : QGroupBox(tr("Gain auto settings"), parent), ui_(new Ui_GainAutoGroupBox)
{
    ui_->setupUi(this);
}

GainAutoGroupBox::~GainAutoGroupBox()
{
    delete ui_;
}

void GainAutoGroupBox::setCamera(liblumeyard::CameraInterface* camera)
{
    ui_->checkBoxHost->setUseCase(
        new liblumeyard::BooleanFeatureUseCase(camera, QStringLiteral("GainAutoHostEnable"), this));
    installHostPixelFormatRule(ui_->checkBoxHost, camera);
    ui_->comboBoxGainAuto->setUseCase(
        new liblumeyard::EnumerationFeatureUseCase(camera, QStringLiteral("GainAuto"), this));
    const GainRow all{QStringLiteral("All"), ui_->labelAll,         ui_->labelAllMin,
                      ui_->labelAllMax,      ui_->doubleSpinBoxAll, ui_->sliderAll};
    const GainRow analog{QStringLiteral("AnalogAll"), ui_->labelAnalogAll,         ui_->labelAnalogAllMin,
                         ui_->labelAnalogAllMax,      ui_->doubleSpinBoxAnalogAll, ui_->sliderAnalogAll};
    const GainRow digital{QStringLiteral("DigitalAll"), ui_->labelDigitalAll,         ui_->labelDigitalAllMin,
                          ui_->labelDigitalAllMax,      ui_->doubleSpinBoxDigitalAll, ui_->sliderDigitalAll};
    // The selector value travels inside the row, so one function can bind all three.
    for (const GainRow& row : {all, analog, digital}) {
        bindRow(row, camera, this);
    }
    installGainUnitSuffix({all.spinBox, analog.spinBox, digital.spinBox}, camera, this);
    // The order of the arguments matters: the third value and list are the fallback, shown when
    // neither of the first two is accessible. Here that is "All", behind "AnalogAll" and
    // "DigitalAll". The constructor evaluates the rows at once, so their visibility is settled
    // when setCamera returns.
    gainDisplay_ = new GainDisplayUseCase(camera, gain, gainSelector, analog.selectorValue, digital.selectorValue,
                                          all.selectorValue, analog.widgets(), digital.widgets(), all.widgets(), this);
}

void GainAutoGroupBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
