/*
 * Keeps the suffix of a set of spin boxes in step with the unit the camera reports for its gain.
 * One lambda reads the unit through unitOf and writes the suffix to every box. It runs at once,
 * then whenever the unit may have changed or the proxy switches cameras.
 */
#include "GainUnitSuffix.h"

#include <QDoubleSpinBox>
#include <algorithm>

#include "liblumeyard/CameraInterface.h"
#include "liblumeyard/CameraProxy.h"
#include "liblumeyard/FeatureRole.h"

namespace {

const QString kGain = QStringLiteral("Gain");
// Longer than any unit a camera names; a longer text is no unit but a broken description.
constexpr int kMaxUnitLength = 16;

QString unitOf(liblumeyard::CameraInterface* camera)
{
    const QVariant unit = camera->data(kGain, liblumeyard::toInt(liblumeyard::FeatureRole::UnitRole));
    // Checked by type, because toString would also turn a number into text and pass it off as a
    // unit.
    if (unit.userType() != QMetaType::QString) {
        return {};
    }
    const QString text = unit.toString().trimmed();
    const bool printable = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
    // A text of 16 characters is kept and one of 17 is dropped. Empty means no unit to the caller.
    return text.size() <= kMaxUnitLength && printable ? text : QString();
}

}  // namespace

void installGainUnitSuffix(const QList<QDoubleSpinBox*>& spinBoxes, liblumeyard::CameraInterface* camera,
                           QObject* context)
{
    auto apply = [spinBoxes, camera] {
        const QString unit = unitOf(camera);
        // The unit "dB" makes a value of 6 read "6 dB"; without a unit the x follows the number
        // directly.
        const QString suffix = unit.isEmpty() ? QStringLiteral("x") : QLatin1Char(' ') + unit;
        for (QDoubleSpinBox* spinBox : spinBoxes) {
            spinBox->setSuffix(suffix);
        }
    };
    apply();
    const int unitRole = liblumeyard::toInt(liblumeyard::FeatureRole::UnitRole);
    // The connection ends with the context object. The lambda holds plain pointers to the spin
    // boxes, so these must live at least as long as the context.
    QObject::connect(camera, &liblumeyard::CameraInterface::dataChanged, context,
                     [apply, unitRole](const QString& name, const QVector<int>& roles) {
                         // An empty role list means that any role may have changed, so it counts
                         // as a change of the unit.
                         if (name == kGain && (roles.isEmpty() || roles.contains(unitRole))) {
                             apply();
                         }
                     });
    if (auto* proxy = qobject_cast<liblumeyard::CameraProxy*>(camera)) {
        QObject::connect(proxy, &liblumeyard::CameraProxy::cameraChanged, context, apply);
    }
}
