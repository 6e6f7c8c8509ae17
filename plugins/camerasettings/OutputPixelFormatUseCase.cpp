/*
 * Passes questions and changes about the output pixel format on to the acquisition controller of
 * the current camera. Every call fetches the controller anew through controller(), so nothing is
 * kept that could go stale after a camera switch. Only currentOutputPixelFormat adds a choice of
 * its own, made by formatToShow.
 */
#include "OutputPixelFormatUseCase.h"

#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/CameraInterface.h"

OutputPixelFormatUseCase::OutputPixelFormatUseCase(liblumeyard::CameraInterface* camera, QObject* parent)
    : liblumeyard::UseCaseController(parent), camera_(camera)
{
}

liblumeyard::AcquisitionController* OutputPixelFormatUseCase::controller() const
{
    // Null without a camera, and otherwise whatever the camera returns, which the callers check
    // before use.
    return camera_ != nullptr ? camera_->acquisitionController() : nullptr;
}

QStringList OutputPixelFormatUseCase::outputPixelFormats() const
{
    const auto* c = controller();
    return c != nullptr ? c->outputPixelFormats() : QStringList();
}

QStringList OutputPixelFormatUseCase::outputPixelFormats(const QString& inputPixelFormat) const
{
    const auto* c = controller();
    return c != nullptr ? c->outputPixelFormats(inputPixelFormat) : QStringList();
}

QString OutputPixelFormatUseCase::currentOutputPixelFormat() const
{
    const auto* c = controller();
    // The result may be a suggestion from the offered list rather than the format in use; nothing
    // is written to the controller for it.
    return c != nullptr ? formatToShow(c->outputPixelFormat(), c->outputPixelFormats()) : QString();
}

QString OutputPixelFormatUseCase::formatToShow(const QString& inUse, const QStringList& offered)
{
    // Before the first image format is known the collector names the format "Invalid".
    if (!inUse.isEmpty() && inUse != QLatin1String("Invalid")) {
        return inUse;
    }
    // The family is the outer loop, so an RGB format wins wherever it stands: from "Mono8", "RGB8"
    // the choice is "RGB8". The match is on the letters in that order, so "BGR8" does not count as
    // RGB.
    for (const char* family : {"RGB", "Mono"}) {
        for (const QString& name : offered) {
            if (name.contains(QLatin1String(family))) {
                return name;
            }
        }
    }
    return {};
}

QString OutputPixelFormatUseCase::previousOutputPixelFormat() const
{
    const auto* c = controller();
    return c != nullptr ? c->previousOutputPixelFormat() : QString();
}

void OutputPixelFormatUseCase::setOutputPixelFormat(const QString& format)
{
    if (auto* c = controller()) {
        c->setOutputPixelFormat(format);
    }
}
