// A test's view of the camera SDK over the simulated producer: GENICAM_GENTL64_PATH points
// at an empty directory of the test's own, so that the search finds the simulation beside
// the library and nothing else; the producer's test control changes the world the library sees.
#pragma once

#include <gtest/gtest.h>
#include <simulation/SimProducer.h>
#include <simulation/sim_control.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kestrel/kestrel.h"
#include "kestrel/kestrel_testing.h"

namespace kestrel_test {

// The defaults, code -1 and empty text, mark the case where the first query of the error did not
// succeed.
struct LastError {
    int32_t code = -1;
    std::string text;
};

// Asks for the size with a null buffer, then fetches the text into a buffer of that size. Call it
// directly after the call under test, before another library call can replace the error.
inline LastError ReadLastError()
{
    LastError last;
    size_t size = 0;
    if (KESTREL_Library_GetLastError(&last.code, nullptr, &size) != KESTREL_RETURN_CODE_SUCCESS) {
        return last;
    }
    std::vector<char> text(size, '\0');
    KESTREL_Library_GetLastError(&last.code, text.data(), &size);
    // Copies up to the first terminator, so the terminator counted in size does not end up in the
    // string.
    last.text = text.data();
    return last;
}

// A two-call string of the library; empty when the call fails.
template <class Handle, class Function>
std::string Text(Function function, Handle handle)
{
    size_t size = 0;
    // A failed size query is not a test failure here, so an empty result can also mean that the
    // handle was refused. Only a failure of the second call is recorded against the test.
    if (function(handle, nullptr, &size) != KESTREL_RETURN_CODE_SUCCESS) {
        return {};
    }
    std::vector<char> text(size, '\0');
    EXPECT_EQ(function(handle, text.data(), &size), KESTREL_RETURN_CODE_SUCCESS);
    return text.data();
}

// The ID is read from the module descriptor, so the device descriptor is converted first.
// FoundDevice uses this overload to match by ID.
inline std::string DescriptorId(KESTREL_DEVICE_DESCRIPTOR descriptor)
{
    KESTREL_MODULE_DESCRIPTOR module = nullptr;
    EXPECT_EQ(KESTREL_DeviceDescriptor_ToModuleDescriptor(descriptor, &module), KESTREL_RETURN_CODE_SUCCESS);
    return Text(KESTREL_ModuleDescriptor_GetID, module);
}

// The counterpart for interfaces, chosen by the descriptor's type; OpenInterface uses it.
inline std::string DescriptorId(KESTREL_INTERFACE_DESCRIPTOR descriptor)
{
    KESTREL_MODULE_DESCRIPTOR module = nullptr;
    EXPECT_EQ(KESTREL_InterfaceDescriptor_ToModuleDescriptor(descriptor, &module), KESTREL_RETURN_CODE_SUCCESS);
    return Text(KESTREL_ModuleDescriptor_GetID, module);
}

// What the found and lost notifications of one object delivered.
template <class Descriptor>
struct Recorder {
    // Found notifications carry a descriptor, whereas lost ones carry only the ID text, hence the
    // different element types.
    std::vector<Descriptor> found;
    std::vector<std::string> lost;
    // The sizes exactly as delivered, index for index with lost, so a test can check whether the
    // terminator was counted.
    std::vector<size_t> lostSizes;

    // Static so that it fits the library's C callback type. The context must point to a Recorder
    // of the same descriptor type that lives as long as the registration.
    static void OnFound(Descriptor descriptor, void* context)
    {
        static_cast<Recorder*>(context)->found.push_back(descriptor);
    }
    static void OnLost(const char* id, size_t size, void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        // The size includes the terminator: "SimU3V0" arrives with size 8 and is stored as 7
        // characters. The test for zero keeps the unsigned subtraction from wrapping round.
        self->lost.emplace_back(id, size > 0 ? size - 1 : 0);
        self->lostSizes.push_back(size);
    }
    // Empties the lists but leaves the registrations in place, so later notifications are recorded
    // again.
    void Clear()
    {
        found.clear();
        lost.clear();
        lostSizes.clear();
    }
};

// The control functions these tests call, resolved once per test.
struct SimControl {
    // These pointers are null until Load has run, which SetUp does before any test body.
    PSimCtl_Reset Reset = nullptr;
    PSimCtl_AddInterface AddInterface = nullptr;
    PSimCtl_RemoveInterface RemoveInterface = nullptr;
    PSimCtl_AddDevice AddDevice = nullptr;
    PSimCtl_RemoveDevice RemoveDevice = nullptr;
    PSimCtl_SetForeignAccess SetForeignAccess = nullptr;
    PSimCtl_FailNextCall FailNextCall = nullptr;
    PSimCtl_GetCallCount GetCallCount = nullptr;

    // Throws when the producer cannot be opened or lacks a function.
    void Load()
    {
        Resolve(Reset, "SimCtl_Reset");
        Resolve(AddInterface, "SimCtl_AddInterface");
        Resolve(RemoveInterface, "SimCtl_RemoveInterface");
        Resolve(AddDevice, "SimCtl_AddDevice");
        Resolve(RemoveDevice, "SimCtl_RemoveDevice");
        Resolve(SetForeignAccess, "SimCtl_SetForeignAccess");
        Resolve(FailNextCall, "SimCtl_FailNextCall");
        Resolve(GetCallCount, "SimCtl_GetCallCount");
    }

    // T is deduced from the member being filled, so the symbol comes back with that member's
    // function type. The name is plain text that the compiler cannot match to the type; keep the
    // two in step.
    template <class T>
    static void Resolve(T& target, const char* name)
    {
        target = simulation::testing::SimProducer::Get().Function<T>(name);
    }
};

// Tests build up in a fixed order: OpenSystem, a rescan of the interfaces, OpenInterface, then a
// rescan of the devices. Each step works on what the one before stored or recorded, and
// GigEInterface runs the whole chain.
class SimulatedWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the six X characters in place with the unique
        // suffix.
        char pattern[] = "/tmp/kestrel-discovery-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch_ = pattern;
        emptyDirectory_ = scratch_ / "empty";
        std::filesystem::create_directories(emptyDirectory_);
        // The last argument overwrites a value inherited from the environment, which could
        // otherwise bring other producers into the search. It is set before the library is
        // initialized.
        setenv("GENICAM_GENTL64_PATH", emptyDirectory_.c_str(), 1);
        ASSERT_NO_THROW(sim.Load());
        // The simulation and the injected library failures are both reset before initialization,
        // so that a failure left armed by one test cannot hit the next.
        ASSERT_EQ(sim.Reset(), 0);
        kestrel_testing_reset();
        ASSERT_EQ(KESTREL_InitializeLibrary(), KESTREL_RETURN_CODE_SUCCESS);
    }

    void TearDown() override
    {
        // Closed before the directory it was pointed at is deleted. The fixture does not destruct
        // producer or system itself, so a test may have released them already.
        KESTREL_Library_Close();
        kestrel_testing_reset();
        // With an error code, remove_all reports a failed cleanup through it instead of throwing a
        // filesystem error out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }

    // The search's paths after a fresh update.
    static std::vector<std::string> SearchPaths()
    {
        // Reading the paths without this update would not show the current environment and files.
        EXPECT_EQ(KESTREL_CTIPaths_Update(), KESTREL_RETURN_CODE_SUCCESS);
        uint64_t count = 0;
        EXPECT_EQ(KESTREL_CTIPaths_GetNumPaths(&count), KESTREL_RETURN_CODE_SUCCESS);
        std::vector<std::string> paths;
        for (uint64_t index = 0; index < count; ++index) {
            size_t size = 0;
            EXPECT_EQ(KESTREL_CTIPaths_GetPath(index, nullptr, &size), KESTREL_RETURN_CODE_SUCCESS);
            std::vector<char> text(size, '\0');
            EXPECT_EQ(KESTREL_CTIPaths_GetPath(index, text.data(), &size), KESTREL_RETURN_CODE_SUCCESS);
            paths.emplace_back(text.data());
        }
        return paths;
    }

    static KESTREL_RETURN_CODE Construct(const std::string& path, KESTREL_PRODUCER_LIBRARY* producer)
    {
        // The length passed counts the terminator, hence the added 1. The code is returned
        // unchecked so that tests can also expect a failure.
        return KESTREL_ProducerLibrary_Construct(path.c_str(), path.size() + 1, producer);
    }

    // The simulation producer, loaded and its system opened.
    void OpenSystem()
    {
        const auto paths = SearchPaths();
        // The test's own directory is empty, so the single path must be the simulation's; another
        // count means that the search picked up something else or missed it.
        ASSERT_EQ(paths.size(), 1u);
        ASSERT_EQ(Construct(paths[0], &producer), KESTREL_RETURN_CODE_SUCCESS) << ReadLastError().text;
        KESTREL_SYSTEM_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(KESTREL_ProducerLibrary_GetSystem(producer, &descriptor), KESTREL_RETURN_CODE_SUCCESS);
        ASSERT_EQ(KESTREL_SystemDescriptor_OpenSystem(descriptor, &system), KESTREL_RETURN_CODE_SUCCESS);
        // Both handles are dropped on return, so these two registrations stay until the system is
        // released.
        KESTREL_CALLBACK_HANDLE found = 0;
        KESTREL_CALLBACK_HANDLE lost = 0;
        ASSERT_EQ(KESTREL_System_RegisterInterfaceFoundCallback(
                      system, &Recorder<KESTREL_INTERFACE_DESCRIPTOR>::OnFound, &interfaces, &found),
                  KESTREL_RETURN_CODE_SUCCESS);
        ASSERT_EQ(KESTREL_System_RegisterInterfaceLostCallback(system, &Recorder<KESTREL_INTERFACE_DESCRIPTOR>::OnLost,
                                                               &interfaces, &lost),
                  KESTREL_RETURN_CODE_SUCCESS);
    }

    // Opens the found interface with this ID and records its device notifications.
    KESTREL_INTERFACE OpenInterface(const std::string& id, Recorder<KESTREL_DEVICE_DESCRIPTOR>& devices)
    {
        // Searches only what the interfaces recorder holds, so a rescan of the system must have
        // succeeded first and Clear must not have run since.
        for (KESTREL_INTERFACE_DESCRIPTOR descriptor : interfaces.found) {
            if (DescriptorId(descriptor) != id) {
                continue;
            }
            KESTREL_INTERFACE iface = nullptr;
            // Checked without a fatal assertion, since those can only be used in functions that
            // return void.
            EXPECT_EQ(KESTREL_InterfaceDescriptor_OpenInterface(descriptor, &iface), KESTREL_RETURN_CODE_SUCCESS);
            KESTREL_CALLBACK_HANDLE handle = 0;
            // The address of devices is registered, so the caller's recorder must outlive its use
            // by this interface. No devices are reported until the caller rescans the interface.
            EXPECT_EQ(KESTREL_Interface_RegisterDeviceFoundCallback(
                          iface, &Recorder<KESTREL_DEVICE_DESCRIPTOR>::OnFound, &devices, &handle),
                      KESTREL_RETURN_CODE_SUCCESS);
            EXPECT_EQ(KESTREL_Interface_RegisterDeviceLostCallback(iface, &Recorder<KESTREL_DEVICE_DESCRIPTOR>::OnLost,
                                                                   &devices, &handle),
                      KESTREL_RETURN_CODE_SUCCESS);
            return iface;
        }
        ADD_FAILURE() << "no interface " << id << " was found";
        return nullptr;
    }

    // The device descriptor with this ID among those found.
    static KESTREL_DEVICE_DESCRIPTOR FoundDevice(const Recorder<KESTREL_DEVICE_DESCRIPTOR>& devices,
                                                 const std::string& id)
    {
        // The first match wins, so if a device was found, lost and found again, this returns the
        // older descriptor unless the recorder was cleared in between.
        for (KESTREL_DEVICE_DESCRIPTOR descriptor : devices.found) {
            if (DescriptorId(descriptor) == id) {
                return descriptor;
            }
        }
        ADD_FAILURE() << "no device " << id << " was found";
        return nullptr;
    }

    // The GigE interface with its two default cameras, ready to open.
    KESTREL_INTERFACE GigEInterface()
    {
        OpenSystem();
        EXPECT_EQ(KESTREL_System_UpdateInterfaces(system, 100), KESTREL_RETURN_CODE_SUCCESS);
        // Records into a member of the fixture, which outlives the test body, so that tests can
        // look up cameras with FoundDevice afterwards.
        KESTREL_INTERFACE iface = OpenInterface("SimGEV0", gigeDevices);
        EXPECT_EQ(KESTREL_Interface_UpdateDevices(iface, 300), KESTREL_RETURN_CODE_SUCCESS);
        return iface;
    }

    SimControl sim;
    std::filesystem::path scratch_;
    std::filesystem::path emptyDirectory_;
    // Null until OpenSystem fills them in; a second call replaces both handles without releasing
    // the old ones, so release those first.
    KESTREL_PRODUCER_LIBRARY producer = nullptr;
    KESTREL_SYSTEM system = nullptr;
    Recorder<KESTREL_INTERFACE_DESCRIPTOR> interfaces;
    Recorder<KESTREL_DEVICE_DESCRIPTOR> gigeDevices;
};

}  // namespace kestrel_test
