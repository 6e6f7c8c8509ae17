// The display path's output pixel format of whichever camera is selected at the moment of
// each call; without a camera every answer is empty and every change does nothing.
#pragma once

#include <QString>
#include <QStringList>

#include "liblumeyard/UseCaseController.h"

namespace liblumeyard {
class AcquisitionController;
class CameraInterface;
}  // namespace liblumeyard

class OutputPixelFormatUseCase : public liblumeyard::UseCaseController {
    Q_OBJECT
public:
    OutputPixelFormatUseCase(liblumeyard::CameraInterface* camera, QObject* parent);

    QStringList outputPixelFormats() const;
    QStringList outputPixelFormats(const QString& inputPixelFormat) const;
    QString currentOutputPixelFormat() const;
    // The format in use, or when there is none, the first offered RGB format, else the
    // first mono one, else none.
    static QString formatToShow(const QString& inUse, const QStringList& offered);
    QString previousOutputPixelFormat() const;
    void setOutputPixelFormat(const QString& format);

private:
    liblumeyard::AcquisitionController* controller() const;

    liblumeyard::CameraInterface* camera_;
};
