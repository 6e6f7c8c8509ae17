// An engine and an image collector on a simulated camera, with the collector's output
// recorded.
#pragma once

#include <mutex>
#include <vector>

#include "QtEvents.h"
#include "SimCamera.h"
#include "kestrel/ipl/GammaCorrector.h"
#include "liblumeyard/AcquisitionEngine.h"
#include "liblumeyard/AutoFeaturesManager.h"
#include "liblumeyard/ImageCollector.h"

namespace acquisition_test {

// In the GenICam pixel format numbering the digits 08 give the bits per pixel, so a frame takes
// one byte per pixel.
constexpr std::uint32_t kMono8Code = 0x01080001u;

class PipelineTest : public SimCameraTest {
protected:
    void SetUp() override
    {
        // The application object must exist before any test turns the Qt event loop, so it is
        // created ahead of the camera.
        Application();
        SimCameraTest::SetUp();
    }
    void TearDown() override
    {
        // The collector was given the engine and the engine was given the stream, so they go in
        // that order, before the base class releases the stream and closes the library.
        collector.reset();
        engine.reset();
        SimCameraTest::TearDown();
    }

    // Needs a prior call of Open, because the stream and the node map are handed over here.
    void MakeCollector()
    {
        engine = std::make_shared<kestrel_common::AcquisitionEngine>(stream, 10);
        engine->SetOutputMode(1);
        collector = std::make_unique<liblumeyard::ImageCollector>("[cam]", engine, nodeMap, autoFeatures, gamma);
        QObject::connect(collector.get(), &liblumeyard::ImageCollector::nextImage,
                         [this](const std::shared_ptr<kestrel::ipl::Image>& image) { images.push_back(image); });
        // With no context object, Qt runs the lambda in whichever thread emits the signal. The
        // lock pairs with the one in Messages().
        QObject::connect(collector.get(), &liblumeyard::ImageCollector::dataChanged, [this](const QJsonObject& json) {
            std::lock_guard<std::mutex> lock(mutex_);
            messages.push_back(json);
        });
        QObject::connect(collector.get(),
                         &liblumeyard::ImageCollector::outputBayerPixelFormatAfterTransformationsChanged,
                         [this](const QString& pattern) { bayerPattern = pattern; });
    }

    void Start()
    {
        // The engine runs before the collector is told of it; Stop() undoes the two steps in
        // reverse.
        engine->StartAcquisition(kestrel_common::AcquisitionEngine::kNoFrameLimit);
        collector->onAcquisitionChanged(true);
    }
    void Stop()
    {
        collector->onAcquisitionChanged(false);
        engine->StopAcquisition();
    }

    // Returns a copy, so a test can inspect it without the lock while further messages arrive.
    std::vector<QJsonObject> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages;
    }

    std::shared_ptr<AutoFeaturesManager> autoFeatures = std::make_shared<AutoFeaturesManager>(nullptr);
    std::shared_ptr<kestrel::ipl::GammaCorrector> gamma = std::make_shared<kestrel::ipl::GammaCorrector>();
    std::shared_ptr<kestrel_common::AcquisitionEngine> engine;
    std::unique_ptr<liblumeyard::ImageCollector> collector;
    std::vector<std::shared_ptr<kestrel::ipl::Image>> images;
    QString bayerPattern;

private:
    std::mutex mutex_;
    std::vector<QJsonObject> messages;
};

}  // namespace acquisition_test
