// The SDK over the simulated producer for the pipeline's bench programs, with one opened
// camera and its first data stream.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "kestrel/core/DataStream.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/DeviceManager.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "kestrel/core/NodeMap.h"
#include "simulation/SimProducer.h"

namespace acquisition_bench {

// Counts only the CPU time of the calling thread, so time asleep or work on other threads is left
// out; take the difference of two calls made on the same thread.
inline double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // 2 s and 500000000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The steady clock's zero point is arbitrary, so only differences mean anything.
inline double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Starts the SDK on the simulated producer alone.
inline void StartSdk()
{
    // An array, not a pointer to a literal, because mkdtemp writes the folder's final name over
    // the X's.
    char pattern[] = "/tmp/lumeyard-acquisition-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("no scratch directory");
    }
    // The 1 replaces a search path already set, so producers installed on the machine are not
    // looked for there; the new folder is empty.
    setenv("GENICAM_GENTL64_PATH", pattern, 1);
    kestrel::Library::Initialize();
    simulation::testing::SimProducer::Get().Call<PSimCtl_Reset>("SimCtl_Reset");
    kestrel::core::DeviceManager::Instance().Update(false, nullptr);
}

// Searches the device manager's current list, so StartSdk comes first. An unknown serial throws,
// so the result needs no null check.
inline std::shared_ptr<kestrel::core::DeviceDescriptor> Descriptor(const std::string& serial)
{
    for (const auto& descriptor : kestrel::core::DeviceManager::Instance().Devices()) {
        if (descriptor->SerialNumber() == serial) {
            return descriptor;
        }
    }
    throw std::runtime_error("no simulated camera " + serial);
}

// Node cannot be deduced from the arguments; the caller names it, as in
// NodeOf<IntegerNode>(nodeMap, "Width").
template <class Node>
std::shared_ptr<Node> NodeOf(const std::shared_ptr<kestrel::core::NodeMap>& nodeMap, const std::string& name)
{
    return nodeMap->LookupNode<Node>(name);
}

}  // namespace acquisition_bench
