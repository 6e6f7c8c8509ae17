// An acquisition controller on a simulated camera, opened the way the camera model opens it,
// with what it sends recorded.
#pragma once

#include <QImage>
#include <QJsonObject>
#include <memory>
#include <string>
#include <vector>

#include "QtEvents.h"
#include "SimCamera.h"
#include "kestrel/ipl/GammaCorrector.h"
#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/AutoFeaturesManager.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DriversNodeMaps.h"

namespace acquisition_test {

using liblumeyard::AcquisitionController;

// What kind of message the controller sent: its key, or "frame" for a frame-data message.
inline QString KindOf(const QJsonObject& json)
{
    // The first key found in this order decides. A message with none of them counts as "frame",
    // and so does an empty object, which is what a frame-data message is when nothing is switched
    // on.
    for (const char* key : {"statistics", "imageInfo", "collectHorizontalLineData", "collectVerticalLineData"}) {
        if (json.contains(key)) {
            return key;
        }
    }
    return "frame";
}

class ControllerTest : public SimWorld {
protected:
    void SetUp() override
    {
        Application();
        SimWorld::SetUp();
    }
    // The controller goes first, while the device and the vectors its signals write to still
    // exist. Left to the members' own destruction, which runs in reverse order of declaration, the
    // vectors would go before it.
    void TearDown() override
    {
        controller.reset();
        autoFeatures.reset();
        device.reset();
        SimWorld::TearDown();
    }

    // With `hostAuto` the automatic functions get the camera's node map and the camera keeps its
    // own settings; without it they get null and the camera is set up below. Recorded messages,
    // images and changes are not cleared, so a test that opens again clears them itself.
    void Open(const char* serial, uint32_t variants = 0, bool hostAuto = false)
    {
        // Set before the device list is updated and the camera opened; 0 leaves the simulation's
        // variants as they are.
        if (variants != 0) {
            ASSERT_EQ(Sim().Call<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants", serial, variants), 0);
        }
        manager().Update(false, [](const std::string&) {});
        std::shared_ptr<kestrel::core::DeviceDescriptor> descriptor;
        for (const auto& candidate : manager().Devices()) {
            if (candidate->SerialNumber() == serial) {
                descriptor = candidate;
            }
        }
        ASSERT_NE(descriptor, nullptr);
        device = std::make_shared<liblumeyard::Device>(descriptor, KESTREL_DEVICE_ACCESS_TYPE_CONTROL, "",
                                                       std::make_shared<liblumeyard::DriversNodeMaps>());
        autoFeatures = std::make_shared<AutoFeaturesManager>(
            hostAuto ? device->sdkDevice()->RemoteDevice()->NodeMaps().at(0) : nullptr);
        // The factory returns a raw pointer, which the fixture owns from here on.
        controller.reset(liblumeyard::createAcquisitionController(device, autoFeatures,
                                                                  std::make_shared<kestrel::ipl::GammaCorrector>()));
        // Without a context object the lambda runs directly on the thread that emits. The
        // connection ends with the controller, so each Open connects anew.
        QObject::connect(controller.get(), &AcquisitionController::dataChanged,
                         [this](const QJsonObject& json) { messages.push_back(json); });
        QObject::connect(controller.get(), &AcquisitionController::imageReady,
                         [this](const QImage& image) { images.push_back(image); });
        QObject::connect(controller.get(), &AcquisitionController::acquisitionChanged,
                         [this](bool started) { changes.push_back(started); });
        QObject::connect(controller.get(), &AcquisitionController::readyForDeletion, [this] { ++ready; });
        if (controller->hasDataStream() && !hostAuto) {
            auto nodeMap = device->sdkDevice()->RemoteDevice()->NodeMaps().at(0);
            nodeMap->LookupNode<kestrel::core::nodes::IntegerNode>("Width")->SetValue(256);
            // Tests rely on this height: half of an incomplete frame is 128 delivered rows, and
            // row 200 lies in the other half.
            nodeMap->LookupNode<kestrel::core::nodes::IntegerNode>("Height")->SetValue(256);
            nodeMap->LookupNode<kestrel::core::nodes::BooleanNode>("AcquisitionFrameRateEnable")->SetValue(false);
            nodeMap->LookupNode<kestrel::core::nodes::FloatNode>("ExposureTime")->SetValue(5000);
        }
    }

    // Copies in order of arrival, so front() is the oldest and back() the newest since `messages`
    // was last cleared.
    std::vector<QJsonObject> Of(const QString& kind) const
    {
        std::vector<QJsonObject> found;
        for (const auto& json : messages) {
            if (KindOf(json) == kind) {
                found.push_back(json);
            }
        }
        return found;
    }

    // Takes the entries out of the journal, so a second call returns only what was logged since.
    // Tests empty it just before the step they check.
    std::vector<std::string> JournalMessages()
    {
        std::vector<std::string> texts;
        for (const auto& entry : crumbix::log::Journal::Instance().TakeAll()) {
            texts.push_back(entry.message);
        }
        return texts;
    }

    std::shared_ptr<liblumeyard::Device> device;
    std::shared_ptr<AutoFeaturesManager> autoFeatures;
    std::unique_ptr<AcquisitionController> controller;
    std::vector<QJsonObject> messages;
    std::vector<QImage> images;
    std::vector<bool> changes;
    // A count rather than a flag, so that a second report of readiness would show.
    int ready = 0;
};

}  // namespace acquisition_test
