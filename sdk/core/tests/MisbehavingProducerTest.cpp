// Producers that misbehave beside the simulated one: one that does not answer is left behind
// and named once, the others' cameras are listed regardless, and what it brings when it
// answers again is taken.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedWorld.h"
#include "kestrel/core/Exceptions.h"

namespace kestrel_core_test {
namespace {

using namespace std::chrono_literals;

enum class Misbehaviour {
    Hangs,         // does not answer at first, answers once released
    GoesQuiet,     // answers once, then not; once released its camera is gone
    RefusesSizes,  // answers a text's size query with SIZE_MAX
    RefusesSecondInit,
};

struct Kind {
    const char* name;  // the producer file's name and its device's serial number
    Misbehaviour misbehaviour;
    const char* failure = "";  // a part of the error text, for RefusesSizes
    int hanging = 1;           // for Hangs: the modules that do not answer, each named once
};

void PrintTo(const Kind& kind, std::ostream* out)
{
    *out << kind.name;
}

class MisbehavingProducerTest : public SimulatedWorldTest, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override
    {
        SimulatedWorldTest::SetUp();
        // The simulated producer is loaded and rescanned once under the usual time-outs, so
        // that only the misbehaving one meets the short ones, however slow the machine.
        Update();
        manager().SetSystemUpdateTimeout(50);
        manager().SetInterfaceUpdateTimeout(50);
        manager().SetProducerLoadTimeout(50);
        char pattern[] = "/tmp/kestrel-core-misbehaving-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // A copy of its own: each test loads a fresh instance of the producer.
        file_ = folder_ + "/" + GetParam().name + ".cti";
        std::ifstream in(std::string(KESTREL_TEST_PRODUCER_DIR) + "/" + GetParam().name + ".cti", std::ios::binary);
        std::ofstream out(file_, std::ios::binary);
        out << in.rdbuf();
        out.close();
        ASSERT_TRUE(out) << file_;
        library_ = dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        setenv("GENICAM_GENTL64_PATH", folder_.c_str(), 1);
    }
    void TearDown() override
    {
        if (library_ != nullptr) {
            Release();
        }
        SimulatedWorldTest::TearDown();
        for (const auto& name : placed_) {
            unlink(name.c_str());
        }
        unlink(file_.c_str());
        rmdir(folder_.c_str());
    }

    void Release() { reinterpret_cast<void (*)()>(dlsym(library_, "misbehaving_producer_release"))(); }

    void Link(const std::string& name)
    {
        placed_.push_back(folder_ + "/" + name);
        ASSERT_EQ(link(file_.c_str(), placed_.back().c_str()), 0);
    }

    int Count(const std::string& part)
    {
        int count = 0;
        for (const auto& error : errors) {
            count += Contains(error, part) ? 1 : 0;
        }
        return count;
    }

    std::string NotAnswering() const { return file_ + ": not answering"; }

    bool SimulatedCamerasListed()
    {
        return DeviceWithSerial("QVR24050001") != nullptr && DeviceWithSerial("HLV0731") != nullptr &&
               DeviceWithSerial("QVR24050002") != nullptr;
    }

    // Updates until the condition holds, for a few seconds at most.
    template <class Condition>
    bool UpdateUntil(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            Update();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    std::string file_;

private:
    std::string folder_;
    std::vector<std::string> placed_;
    void* library_ = nullptr;
};

TEST_P(MisbehavingProducerTest, HidesNoOtherCameraAndIsNamed)
{
    const Kind kind = GetParam();
    const auto own = [&] { return DeviceWithSerial(kind.name); };
    switch (kind.misbehaviour) {
        case Misbehaviour::Hangs: {
            Update();
            EXPECT_TRUE(SimulatedCamerasListed());
            EXPECT_EQ(own(), nullptr);
            EXPECT_EQ(Count(NotAnswering()), kind.hanging);
            // A camera lost meanwhile is reported lost: nothing waits for the producer.
            const auto lost = DeviceWithSerial("HLV0731");
            ASSERT_NE(lost, nullptr);
            SimulatedProducer::Get().RemoveDevice(lost->ID());
            Update();
            EXPECT_EQ(DeviceWithSerial("HLV0731"), nullptr);
            EXPECT_EQ(Count(NotAnswering()), kind.hanging) << "named once";
            Release();
            EXPECT_TRUE(UpdateUntil([&] { return own() != nullptr; })) << "listed once it answers";
            break;
        }
        case Misbehaviour::GoesQuiet: {
            Update();
            EXPECT_TRUE(SimulatedCamerasListed());
            EXPECT_NE(own(), nullptr);
            const auto lost = DeviceWithSerial("HLV0731");
            ASSERT_NE(lost, nullptr);
            SimulatedProducer::Get().RemoveDevice(lost->ID());
            Update();
            EXPECT_EQ(DeviceWithSerial("HLV0731"), nullptr);
            EXPECT_EQ(Count(NotAnswering()), 1);
            Update();
            EXPECT_EQ(Count(NotAnswering()), 1) << "named once";
            Release();
            EXPECT_TRUE(UpdateUntil([&] { return own() == nullptr; })) << "its late answer is taken";
            break;
        }
        case Misbehaviour::RefusesSizes: {
            Update();
            EXPECT_TRUE(SimulatedCamerasListed());
            // A text is read when it is asked for: a device's name when the tree shows it.
            if (const auto device = own()) {
                EXPECT_THROW(
                    {
                        try {
                            device->DisplayName();
                        } catch (const kestrel::core::Exception& e) {
                            errors.emplace_back(e.what());
                            throw;
                        }
                    },
                    kestrel::core::Exception);
            }
            EXPECT_EQ(Count(file_), 1);
            EXPECT_EQ(Count(kind.failure), 1);
            EXPECT_EQ(Count(NotAnswering()), 0);
            break;
        }
        case Misbehaviour::RefusesSecondInit: {
            Link(std::string("also-") + kind.name + ".cti");
            Link(std::string("zz-") + kind.name + ".cti");
            Update();
            Update();
            EXPECT_TRUE(errors.empty()) << errors.front();
            EXPECT_TRUE(SimulatedCamerasListed());
            int listed = 0;
            for (const auto& device : manager().Devices()) {
                listed += device->SerialNumber() == kind.name ? 1 : 0;
            }
            EXPECT_EQ(listed, 1) << "one file under three names is loaded once";
            EXPECT_EQ(manager().Systems().size(), 2u);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MisbehavingProducerTest,
                         ::testing::Values(Kind{"hang-init", Misbehaviour::Hangs},
                                           Kind{"hang-open", Misbehaviour::Hangs},
                                           Kind{"hang-interfaces", Misbehaviour::Hangs},
                                           Kind{"hang-devices", Misbehaviour::Hangs},
                                           Kind{"hang-two-interfaces", Misbehaviour::Hangs, "", 2},
                                           Kind{"quiet-later", Misbehaviour::GoesQuiet},
                                           Kind{"huge-interface-id", Misbehaviour::RefusesSizes, "TLGetInterfaceID"},
                                           Kind{"huge-device-name", Misbehaviour::RefusesSizes, "IFGetDeviceInfo"},
                                           Kind{"single-init", Misbehaviour::RefusesSecondInit}),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace kestrel_core_test
