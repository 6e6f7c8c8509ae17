/*
 * Ties a check box to the camera's pixel format. Each announced change of the format's value is
 * read back from the camera and compared with two prefixes: a match enables the box, anything else
 * unchecks and disables it and extends the tooltip with the reason.
 */
#include "HostPixelFormatRule.h"

#include <QCheckBox>
#include <QStringList>

#include "liblumeyard/CameraInterface.h"
#include "liblumeyard/FeatureRole.h"

void installHostPixelFormatRule(QCheckBox* checkBox, liblumeyard::CameraInterface* camera)
{
    const int valueRole = liblumeyard::toInt(liblumeyard::FeatureRole::ValueRole);
    // The check box is the receiver, so the connection ends when it is destroyed.
    QObject::connect(
        camera, &liblumeyard::CameraInterface::dataChanged, checkBox,
        [checkBox, camera, valueRole](const QString& name, const QVector<int>& roles) {
            const QString pixelFormat = QStringLiteral("PixelFormat");
            if (name != pixelFormat || !roles.contains(valueRole)) {
                return;
            }
            const QStringList prefixes{QStringLiteral("Bayer"), QStringLiteral("Mono")};
            const QString format = camera->data(pixelFormat, valueRole).toString();
            const QString tip = QStringLiteral("Enables Auto Feature control via the host side");
            for (const QString& prefix : prefixes) {
                // "BayerRG8" and "Mono12" match, "RGB8" does not; neither does an empty text.
                if (format.startsWith(prefix, Qt::CaseSensitive)) {
                    checkBox->setToolTip(tip);
                    checkBox->setEnabled(true);
                    return;
                }
            }
            // The tip is built from the same list as the test and ends in "for Bayer, Mono source
            // pixel formats", so a new prefix appears in both.
            checkBox->setToolTip(
                tip + QStringLiteral(" (only available for %1 source pixel formats)").arg(prefixes.join(", ")));
            checkBox->setChecked(false);
            checkBox->setEnabled(false);
        });
}
