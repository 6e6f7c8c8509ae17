// The SDK over the simulated producer's GigE interface, with a sink that keeps the
// back-end's lines.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kestrel/core/Device.h"
#include "kestrel/core/DeviceManager.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "kestrel/core/NodeMap.h"
#include "gentl/gentl.h"
#include "libtarn/IPv4Address.h"
#include "libtarn/Output.h"
#include "simulation/SimProducer.h"

namespace libtarn_test {

constexpr const char* kColour = "QVR24050001";  // on SimGEV0, 192.168.10.21/24
constexpr const char* kLab = "HLV0731";         // on SimGEV0, 192.168.10.22/24
// The first part lands in the highest byte, so Ip(1, 2, 3, 4) gives 0x01020304. The parts are not
// masked, so each must stay within 0 to 255 or it spills into its neighbour.
constexpr libtarn::backend::IPv4Address Ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// Trace and info have streams of their own, so a test can compare them exactly; the other four
// levels share one stream and cannot be told apart afterwards.
class CapturingOutput : public libtarn::io::IOutput {
public:
    std::ostream& Trace() override { return trace; }
    std::ostream& Info() override { return info; }
    std::ostream& Warning() override { return other; }
    std::ostream& Error() override { return other; }
    std::ostream& Debug() override { return other; }
    std::ostream& Verbose() override { return other; }

    // Works on a copy of the text, so reading the lines consumes nothing and may be repeated. A
    // final newline adds no empty line, and an empty stream gives an empty list.
    static std::vector<std::string> Lines(const std::ostringstream& stream)
    {
        std::vector<std::string> lines;
        std::istringstream in(stream.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::vector<std::string> InfoLines() const { return Lines(info); }
    std::vector<std::string> TraceLines() const { return Lines(trace); }
    // The info lines that start with the prefix.
    std::vector<std::string> InfoLines(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& line : InfoLines())
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }

    std::ostringstream trace, info, other;
};

class SimulatedGigE : public ::testing::Test {
protected:
    // F cannot be deduced and has to be named by the caller. The assertion returns from Control
    // only: the calling helper or test goes on with the failure recorded.
    template <class F, class... Args>
    static void Control(const char* name, Args... args)
    {
        ASSERT_EQ(simulation::testing::SimProducer::Get().Call<F>(name, args...), 0) << name;
    }

    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array. The new, empty directory then serves as the GenTL search path, which keeps
        // producers installed on the machine out of the test; it is set before the library is
        // initialised.
        char pattern[] = "/tmp/lumeyard-network-gentl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        setenv("GENICAM_GENTL64_PATH", pattern, 1);
        Control<PSimCtl_Reset>("SimCtl_Reset");
        kestrel::Library::Initialize();
        Manager().Update(false, {});
    }
    void TearDown() override { kestrel::Library::Close(); }

    static kestrel::core::DeviceManager& Manager() { return kestrel::core::DeviceManager::Instance(); }

    // An unknown id records a failure and returns null; the test is not stopped here.
    static std::shared_ptr<kestrel::core::DeviceDescriptor> Descriptor(const std::string& id)
    {
        for (const auto& d : Manager().Devices())
            if (d->ID() == id)
                return d;
        ADD_FAILURE() << "no device " << id;
        return nullptr;
    }

    static std::shared_ptr<kestrel::core::Interface> Interface(const std::string& id)
    {
        for (const auto& i : Manager().Interfaces())
            if (i->ID() == id)
                return i;
        ADD_FAILURE() << "no interface " << id;
        return nullptr;
    }

    static std::string AddGigEDevice(const char* serial, std::uint64_t mac = 0)
    {
        // Value-initialisation zeroes each field that is not set below.
        SimDeviceConfig config{};
        config.serialNumber = serial;
        config.macAddress = mac;
        char id[128] = {};
        // The argument types are deduced from what is passed, so the casts give them the exact
        // pointer and integer types for the call through the function type.
        Control<PSimCtl_AddDevice>("SimCtl_AddDevice", "SimGEV0", static_cast<const SimDeviceConfig*>(&config),
                                   static_cast<char*>(id), static_cast<std::uint64_t>(sizeof id));
        return id;
    }

    // Gone from the interface's own list while the SDK still holds its objects.
    static void Unlist(const char* id)
    {
        // Disconnecting comes first, so that the list update run next on the interface's node map
        // finds the device gone. The device manager is deliberately not updated here.
        Control<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", id);
        Interface("SimGEV0")
            ->NodeMaps()
            .at(0)
            ->LookupNode<kestrel::core::nodes::CommandNode>("DeviceUpdateList")
            ->Execute();
    }

    static std::int64_t InterfaceInteger(const std::string& name)
    {
        return Interface("SimGEV0")->NodeMaps().at(0)->LookupNode<kestrel::core::nodes::IntegerNode>(name)->Value();
    }

    CapturingOutput output;
};

}  // namespace libtarn_test
