/*
 * Connects the white balance controls to the camera in two passes: first the host controls with
 * their gate on the pixel format, then three alternative gain rows for each of red, green and
 * blue. The rows use the same Gain feature, each under its own selector entry, and one display use
 * case per colour receives the three sets of widgets. The row widgets are found by object name, so
 * this code depends on the naming scheme of the form.
 */
#include "WhiteBalanceAutoGroupBox.h"

#include <QCheckBox>
#include <QEvent>
#include <algorithm>

#include "ColorGainDisplayUseCase.h"
#include "GainUnitSuffix.h"
#include "liblumeyard/BooleanFeatureUseCase.h"
#include "liblumeyard/CameraInterface.h"
#include "liblumeyard/EnumerationFeatureUseCase.h"
#include "liblumeyard/FeatureChangedUseCase.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/RangeFeatureUseCase.h"
#include "liblumeyard/SelectorFeatureUseCase.h"
#include "ui_WhiteBalanceAutoGroupBox.h"

using liblumeyard::FeatureRole;
using liblumeyard::toInt;

namespace {

const QString kGain = QStringLiteral("Gain");
const QString kGainSelector = QStringLiteral("GainSelector");
const QString kPixelFormat = QStringLiteral("PixelFormat");
const QString kSkipFrames = QStringLiteral("BalanceWhiteAutoHostSkipFrames");

// The host balances white on the raw sensor data only, so its check box is open only while
// the camera sends one of these source formats.
class HostCheckBoxGate {
public:
    // The prefix list feeds both the format test and the tooltip, so another prefix added here
    // changes both. Neither pointer is owned.
    HostCheckBoxGate(QCheckBox* checkBox, liblumeyard::CameraInterface* camera)
        : checkBox_(checkBox), camera_(camera), prefixes_{QStringLiteral("Bayer")}
    {
    }

    // Returns early unless the value of the pixel format was announced; a change of its entry
    // names alone leaves the box as it was. BayerRG8 opens the box, while Mono8 closes it, and so
    // does bayerRG8, since the prefix test respects case. A value that converts to an empty string
    // matches no prefix and closes the box too.
    void operator()(const QString& name, const QVector<int>& roles) const
    {
        if (name != kPixelFormat || !roles.contains(toInt(FeatureRole::ValueRole))) {
            return;
        }
        const QString format = camera_->data(kPixelFormat, toInt(FeatureRole::ValueRole)).toString();
        const bool matches = std::any_of(prefixes_.begin(), prefixes_.end(), [&](const QString& prefix) {
            return format.startsWith(prefix, Qt::CaseSensitive);
        });
        const QString tip = WhiteBalanceAutoGroupBox::tr("Enables Auto Feature control via the host side");
        if (matches) {
            // A matching format reopens the box without checking it again, so after a visit to
            // another format the user has to switch the host balance back on.
            checkBox_->setToolTip(tip);
            checkBox_->setEnabled(true);
            return;
        }
        checkBox_->setToolTip(tip + WhiteBalanceAutoGroupBox::tr(" (only available for %1 source pixel formats)")
                                        .arg(prefixes_.join(QStringLiteral(", "))));
        // Unchecking writes the host white balance off through the node check box.
        checkBox_->setChecked(false);
        checkBox_->setEnabled(false);
    }

private:
    QCheckBox* checkBox_;
    liblumeyard::CameraInterface* camera_;
    QStringList prefixes_;
};

// The widgets belong to the form, not to the row. A pointer is null when the form has no widget of
// that name or when the widget is of another class.
struct WhiteBalanceGainRow {
    QString kind;  // "Analog", "Digital" or empty for the plain gain
    liblumeyard::NodeLabel* name;
    liblumeyard::NodeLabel* minimum;
    liblumeyard::NodeLabel* maximum;
    liblumeyard::NodeDoubleSpinBox* spinBox;
    liblumeyard::NodeSlider* slider;

    QList<QWidget*> widgets() const { return {name, minimum, maximum, spinBox, slider}; }
};

// The colour's rows in the order analog, digital, plain.
QList<WhiteBalanceGainRow> rowsOf(const QWidget* box, const QString& colour)
{
    auto widget = [&](const QString& name) { return box->findChild<QWidget*>(name); };
    QList<WhiteBalanceGainRow> rows;
    for (const QString& kind : {QStringLiteral("Analog"), QStringLiteral("Digital"), QString()}) {
        // For Red and Analog the names are labelRedAnalog, labelRedMinAnalog, labelRedMaxAnalog,
        // doubleSpinBoxRedAnalog and sliderRedAnalog, with the kind last. The plain row has
        // nothing there: labelRed, labelRedMin and so on.
        rows.append(
            {kind, qobject_cast<liblumeyard::NodeLabel*>(widget(QStringLiteral("label") + colour + kind)),
             qobject_cast<liblumeyard::NodeLabel*>(widget(QStringLiteral("label") + colour + "Min" + kind)),
             qobject_cast<liblumeyard::NodeLabel*>(widget(QStringLiteral("label") + colour + "Max" + kind)),
             qobject_cast<liblumeyard::NodeDoubleSpinBox*>(widget(QStringLiteral("doubleSpinBox") + colour + kind)),
             qobject_cast<liblumeyard::NodeSlider*>(widget(QStringLiteral("slider") + colour + kind))});
    }
    return rows;
}

}  // namespace

WhiteBalanceAutoGroupBox::WhiteBalanceAutoGroupBox(QWidget* parent)
    : QGroupBox(parent), ui_(new Ui_WhiteBalanceAutoGroupBox)
{
    ui_->setupUi(this);
}

WhiteBalanceAutoGroupBox::~WhiteBalanceAutoGroupBox()
{
    delete ui_;
}

void WhiteBalanceAutoGroupBox::setCamera(liblumeyard::CameraInterface* camera)
{
    bindHostControls(camera);
    bindGainRows(camera);
}

void WhiteBalanceAutoGroupBox::bindHostControls(liblumeyard::CameraInterface* camera)
{
    ui_->checkBoxHost->setUseCase(
        new liblumeyard::BooleanFeatureUseCase(camera, QStringLiteral("BalanceWhiteAutoHostEnable"), this));
    // With the check box as context object, the connection ends when either the box or the camera
    // object is destroyed. Connecting does not run the gate; it first acts when the format's value
    // is next announced.
    connect(camera, &liblumeyard::CameraInterface::dataChanged, ui_->checkBoxHost,
            HostCheckBoxGate(ui_->checkBoxHost, camera));
    auto* skipLabels = new liblumeyard::FeatureChangedUseCase(camera, kSkipFrames, this, [] { return true; });
    ui_->labelSkipFramesMin->setUseCase(skipLabels, toInt(FeatureRole::MinimumRole));
    ui_->labelSkipFramesMax->setUseCase(skipLabels, toInt(FeatureRole::MaximumRole));
    ui_->labelSkipFrames->setUseCase(skipLabels, toInt(FeatureRole::NameRole));
    auto* skipFrames = new liblumeyard::RangeFeatureUseCase(camera, kSkipFrames, this);
    ui_->sliderSkipFrames->setUseCase(skipFrames);
    ui_->spinBoxSkipFrames->setUseCase(skipFrames);
    ui_->comboBoxWhiteBalance->setUseCase(
        new liblumeyard::EnumerationFeatureUseCase(camera, QStringLiteral("BalanceWhiteAuto"), this));
}

void WhiteBalanceAutoGroupBox::bindGainRows(liblumeyard::CameraInterface* camera)
{
    QList<QDoubleSpinBox*> spinBoxes;
    for (const QString& colour : {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")}) {
        const QList<WhiteBalanceGainRow> rows = rowsOf(this, colour);
        for (const WhiteBalanceGainRow& row : rows) {
            // Kind and colour together name the selector entry: AnalogRed, DigitalRed, or just Red
            // for the plain row.
            const QString value = row.kind + colour;
            auto* gain = new liblumeyard::SelectorFeatureUseCase(camera, kGain, kGainSelector, value, this);
            row.minimum->setUseCase(gain, toInt(FeatureRole::MinimumRole));
            row.maximum->setUseCase(gain, toInt(FeatureRole::MaximumRole));
            row.spinBox->setUseCase(gain);
            spinBoxes.append(row.spinBox);
            // Normalizing applies to a whole use case object, so the slider gets one of its own
            // and the spin box and labels keep the unnormalized one.
            auto* steps = new liblumeyard::SelectorFeatureUseCase(camera, kGain, kGainSelector, value, this);
            steps->setNormalized();
            row.slider->setUseCase(steps);
        }
        // The indexes rely on the fixed order of rowsOf; another order there would pair a selector
        // entry with the wrong widgets.
        new ColorGainDisplayUseCase(camera, kGain, kGainSelector, QStringLiteral("Analog") + colour,
                                    QStringLiteral("Digital") + colour, colour, rows[0].widgets(), rows[1].widgets(),
                                    rows[2].widgets(), this);
    }
    // The list now holds nine spin boxes, three rows for each of three colours, so rows that are
    // hidden at the moment are covered as well.
    installGainUnitSuffix(spinBoxes, camera, this);
}

void WhiteBalanceAutoGroupBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
