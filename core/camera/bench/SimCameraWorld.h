// The camera model's benchmarks stand on this: the simulated producer found in a scratch
// folder of its own, the SDK initialised, its default world, and a camera manager over it
// with the key of one simulated camera.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <QString>
#include <QThreadPool>
#include <memory>
#include <stdexcept>
#include <string>

#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "liblumeyard/CameraManager.h"
#include "simulation/SimProducer.h"
#include "simulation/sim_control.h"

namespace lumeyard_bench {

class SimCameraWorld {
public:
    explicit SimCameraWorld(const std::string& serial)
    {
        char pattern[] = "/tmp/lumeyard-camera-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("no scratch directory");
        }
        dir_ = pattern;
        setenv("GENICAM_GENTL64_PATH", dir_.c_str(), 1);
        kestrel::Library::Initialize();
        simulation::testing::SimProducer::Get().Call<PSimCtl_Reset>("SimCtl_Reset");
        manager = std::make_shared<liblumeyard::CameraManager>();
        manager->deviceManager().update(500);
        for (const auto& descriptor : manager->deviceManager().snapshot().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) {
                key = QString::fromStdString(descriptor->Key());
            }
        }
    }
    ~SimCameraWorld()
    {
        manager.reset();
        QThreadPool::globalInstance()->waitForDone();
        kestrel::Library::Close();
        rmdir(dir_.c_str());
    }
    SimCameraWorld(const SimCameraWorld&) = delete;
    SimCameraWorld& operator=(const SimCameraWorld&) = delete;

    std::shared_ptr<liblumeyard::CameraManager> manager;
    QString key;

private:
    std::string dir_;
};

}  // namespace lumeyard_bench
