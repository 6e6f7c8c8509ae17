// Registration of found and lost callbacks, their delivery within the rescan call, and
// failures of rescans, over the simulated producer.
#include <gentl/gentl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "SimulatedWorld.h"

namespace kestrel_test {
namespace {

using namespace std::chrono_literals;
using Devices = Recorder<KESTREL_DEVICE_DESCRIPTOR>;

// A plain, case-sensitive substring search, so an expected error text may be just the stable part
// of a longer message.
bool Contains(const std::string& text, const std::string& part)
{
    // An empty part is found in any text, so an expected text has to be non-empty to check
    // something.
    return text.find(part) != std::string::npos;
}

// SetUp only initializes the library, so each test starts with OpenSystem. That call also
// registers the fixture's interfaces recorder, which therefore sits ahead of any callback a test
// adds; the release test below counts on this order.
class NotificationTest : public SimulatedWorld {};

// Separates three kinds of handle: the reserved none value and a number never issued are invalid
// arguments, while a handle that was once issued is accepted again and again, whatever has become
// of its registration.
TEST_F(NotificationTest, RegistrationsAreCheckedAndUnregisteringAnIssuedHandleNeverFails)
{
    OpenSystem();
    KESTREL_CALLBACK_HANDLE first = 0;
    KESTREL_CALLBACK_HANDLE second = 0;
    // The null context is fine only because this test never rescans: OnLost would dereference it
    // on the first lost interface.
    ASSERT_EQ(KESTREL_System_RegisterInterfaceLostCallback(system, &Recorder<KESTREL_INTERFACE_DESCRIPTOR>::OnLost,
                                                           nullptr, &first),
              KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_System_RegisterInterfaceLostCallback(system, &Recorder<KESTREL_INTERFACE_DESCRIPTOR>::OnLost,
                                                           nullptr, &second),
              KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_NE(first, KESTREL_CALLBACK_HANDLE_NONE);
    // The same function with the same context is registered twice, and each registration still
    // gets a handle of its own.
    EXPECT_NE(first, second);

    KESTREL_CALLBACK_HANDLE none = 0;
    // Without a function to call the registration is refused, and the output handle then holds the
    // none value.
    EXPECT_EQ(KESTREL_System_RegisterInterfaceFoundCallback(system, nullptr, nullptr, &none),
              KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(none, KESTREL_CALLBACK_HANDLE_NONE);
    EXPECT_EQ(KESTREL_System_UnregisterInterfaceLostCallback(system, KESTREL_CALLBACK_HANDLE_NONE),
              KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    // The largest 64-bit value stands for a handle that was never issued.
    EXPECT_EQ(KESTREL_System_UnregisterInterfaceLostCallback(system, UINT64_MAX), KESTREL_RETURN_CODE_INVALID_ARGUMENT);

    EXPECT_EQ(KESTREL_System_UnregisterInterfaceLostCallback(system, first), KESTREL_RETURN_CODE_SUCCESS);
    // Repeating the call with a spent handle succeeds, so callers need not track whether they have
    // unregistered already.
    EXPECT_EQ(KESTREL_System_UnregisterInterfaceLostCallback(system, first), KESTREL_RETURN_CODE_SUCCESS);
    // Registered on another list of the same system, or on an object that is gone.
    EXPECT_EQ(KESTREL_System_UnregisterInterfaceFoundCallback(system, second), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_System_Destruct(system), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(KESTREL_System_UnregisterInterfaceLostCallback(system, second), KESTREL_RETURN_CODE_SUCCESS);
}

TEST_F(NotificationTest, AnUnregisteredCallbackIsNotCalled)
{
    OpenSystem();
    // The library holds only the address of this local recorder, so its registration must end
    // before the recorder goes out of scope.
    Recorder<KESTREL_INTERFACE_DESCRIPTOR> late;
    KESTREL_CALLBACK_HANDLE handle = 0;
    ASSERT_EQ(KESTREL_System_RegisterInterfaceFoundCallback(system, &Recorder<KESTREL_INTERFACE_DESCRIPTOR>::OnFound,
                                                            &late, &handle),
              KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_System_UnregisterInterfaceFoundCallback(system, handle), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_System_UpdateInterfaces(system, 100), KESTREL_RETURN_CODE_SUCCESS);
    // The fixture's own recorder is the control: its two interfaces prove that the rescan did
    // deliver, so the empty late recorder can only come from the unregistering.
    EXPECT_EQ(interfaces.found.size(), 2u);
    EXPECT_TRUE(late.found.empty());
}

// Notifications arrive on the thread that rescans, before the rescan returns.
TEST_F(NotificationTest, NotificationsArriveOnTheRescanningThread)
{
    OpenSystem();
    std::vector<std::thread::id> threads;
    // The lambda captures nothing, as it must to convert to a C function pointer; the vector
    // travels through the context argument instead.
    auto callback = [](KESTREL_INTERFACE_DESCRIPTOR, void* raw) {
        static_cast<std::vector<std::thread::id>*>(raw)->push_back(std::this_thread::get_id());
    };
    KESTREL_CALLBACK_HANDLE handle = 0;
    ASSERT_EQ(KESTREL_System_RegisterInterfaceFoundCallback(system, callback, &threads, &handle),
              KESTREL_RETURN_CODE_SUCCESS);
    std::thread::id rescanner;
    size_t seenOnReturn = 0;
    // The rescan gets a thread of its own so that its ID differs from the test's. The vector needs
    // no lock: the join orders the writes of that thread before the checks below.
    std::thread([&] {
        rescanner = std::this_thread::get_id();
        EXPECT_EQ(KESTREL_System_UpdateInterfaces(system, 100), KESTREL_RETURN_CODE_SUCCESS);
        // Taken on the rescanning thread right after the return; a delivery still pending at that
        // moment would make this less than 2.
        seenOnReturn = threads.size();
    }).join();
    EXPECT_EQ(seenOnReturn, 2u);
    // One entry for each of the two simulated interfaces, both made by the rescanning thread.
    EXPECT_EQ(threads, (std::vector<std::thread::id>{rescanner, rescanner}));
}

// A callback may unregister itself and release its own system from within the
// delivery; the rest of that delivery then reaches nobody, and nothing deadlocks.
TEST_F(NotificationTest, ACallbackMayReleaseItsOwnSystem)
{
    OpenSystem();
    struct Context {
        KESTREL_SYSTEM system;
        // Filled in by the registration through its output pointer, before the rescan makes the
        // first call that reads it.
        KESTREL_CALLBACK_HANDLE handle = 0;
        int calls = 0;
    } context{system, 0, 0};
    auto callback = [](KESTREL_INTERFACE_DESCRIPTOR, void* raw) {
        auto* self = static_cast<Context*>(raw);
        ++self->calls;
        EXPECT_EQ(KESTREL_System_UnregisterInterfaceFoundCallback(self->system, self->handle),
                  KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_EQ(KESTREL_System_Destruct(self->system), KESTREL_RETURN_CODE_SUCCESS);
    };
    ASSERT_EQ(KESTREL_System_RegisterInterfaceFoundCallback(system, callback, &context, &context.handle),
              KESTREL_RETURN_CODE_SUCCESS);
    interfaces.Clear();
    // Of the two interfaces, the first reaches the fixture's recorder and then this callback,
    // which destructs the system. The second reaches neither, so both counts stop at 1, and the
    // rescan still reports success.
    EXPECT_EQ(KESTREL_System_UpdateInterfaces(system, 100), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(context.calls, 1);
    EXPECT_EQ(interfaces.found.size(), 1u) << "the fixture's callback came first, then the system was gone";
}

TEST_F(NotificationTest, ARescanFromWithinItsOwnNotificationIsRefused)
{
    OpenSystem();
    struct Context {
        KESTREL_SYSTEM system;
        // Starts as success so that the check for an error also fails if the callback never ran.
        KESTREL_RETURN_CODE nested = KESTREL_RETURN_CODE_SUCCESS;
        std::string text;
    } context{system, KESTREL_RETURN_CODE_SUCCESS, {}};
    auto callback = [](KESTREL_INTERFACE_DESCRIPTOR, void* raw) {
        auto* self = static_cast<Context*>(raw);
        self->nested = KESTREL_System_UpdateInterfaces(self->system, 100);
        // Read inside the callback, straight after the refused call, before another library call
        // can replace the last error.
        self->text = ReadLastError().text;
    };
    KESTREL_CALLBACK_HANDLE handle = 0;
    ASSERT_EQ(KESTREL_System_RegisterInterfaceFoundCallback(system, callback, &context, &handle),
              KESTREL_RETURN_CODE_SUCCESS);
    // The refusal concerns the nested call alone; the outer rescan carries on and succeeds.
    EXPECT_EQ(KESTREL_System_UpdateInterfaces(system, 100), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(context.nested, KESTREL_RETURN_CODE_ERROR);
    EXPECT_TRUE(Contains(context.text, "from within one of its own notifications")) << context.text;
}

// A failed rescan, injected in the library or in the producer, reports the right code
// and text, delivers nothing and changes nothing: the next rescan finds everything.
TEST_F(NotificationTest, FailedRescansDeliverNothingAndLoseNothing)
{
    OpenSystem();
    // Fills the fixture's list of found interfaces, which OpenInterface searches by ID.
    ASSERT_EQ(KESTREL_System_UpdateInterfaces(system, 100), KESTREL_RETURN_CODE_SUCCESS);
    Devices devices;
    KESTREL_INTERFACE iface = OpenInterface("SimGEV0", devices);
    // Each case sets exactly one of the two function names. A library failure injects the code and
    // text directly; a producer failure injects a GenTL error, and code is what the library must
    // turn it into: GC_ERR_IO, for example, becomes the general error. The text need only be part
    // of the message.
    const struct {
        const char* sdkFunction;
        const char* producerFunction;
        GC_ERROR error;
        KESTREL_RETURN_CODE code;
        const char* text;
    } cases[] = {
        {"KESTREL_Interface_UpdateDevices", nullptr, 0, KESTREL_RETURN_CODE_TIMEOUT, "rescan too slow"},
        {nullptr, "IFUpdateDeviceList", GC_ERR_TIMEOUT, KESTREL_RETURN_CODE_TIMEOUT,
         "IFUpdateDeviceList failed with GC_ERR_TIMEOUT (-1011): Injected failure of IFUpdateDeviceList."},
        {nullptr, "IFGetNumDevices", GC_ERR_INVALID_HANDLE, KESTREL_RETURN_CODE_INVALID_HANDLE,
         "IFGetNumDevices failed with GC_ERR_INVALID_HANDLE (-1006)"},
        {nullptr, "IFGetDeviceID", GC_ERR_IO, KESTREL_RETURN_CODE_ERROR, "IFGetDeviceID failed with GC_ERR_IO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.sdkFunction != nullptr) {
            // Either injection is used up by one call, so the rescan in the same pass must consume
            // it or it would spoil the next case.
            ASSERT_EQ(kestrel_testing_fail_once(c.sdkFunction, c.code, c.text), 0);
        } else {
            ASSERT_EQ(sim.FailNextCall(c.producerFunction, c.error), 0);
        }
        devices.Clear();
        EXPECT_EQ(KESTREL_Interface_UpdateDevices(iface, 300), c.code);
        const LastError last = ReadLastError();
        EXPECT_EQ(last.code, c.code);
        EXPECT_TRUE(Contains(last.text, c.text)) << last.text;
        EXPECT_TRUE(devices.found.empty() && devices.lost.empty());
    }
    // Both devices are still reported as new after all the failed attempts, so no failure marked a
    // device as already known.
    ASSERT_EQ(KESTREL_Interface_UpdateDevices(iface, 300), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(devices.found.size(), 2u);

    // The interface vanishes while the failure is armed. The first rescan times out and reports no
    // loss; the second must still notice the missing interface and report it once.
    ASSERT_EQ(sim.FailNextCall("TLUpdateInterfaceList", GC_ERR_TIMEOUT), 0);
    ASSERT_EQ(sim.RemoveInterface("SimU3V0"), 0);
    interfaces.Clear();
    EXPECT_EQ(KESTREL_System_UpdateInterfaces(system, 100), KESTREL_RETURN_CODE_TIMEOUT);
    EXPECT_TRUE(interfaces.lost.empty());
    ASSERT_EQ(KESTREL_System_UpdateInterfaces(system, 100), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(interfaces.lost, std::vector<std::string>{"SimU3V0"});
}

// Unregistering, or releasing the system or the producer library that owns it, while a
// delivery of that callback runs on another thread waits until the callback has
// returned; afterwards it is never called.
TEST_F(NotificationTest, UnregisterAndDestructWaitForARunningDelivery)
{
    enum class Stop { Unregister, DestructSystem, DestructProducer };
    // Each pass opens a new producer library and system, since two of the three ways to stop
    // destroy what the pass used.
    for (const Stop how : {Stop::Unregister, Stop::DestructSystem, Stop::DestructProducer}) {
        SCOPED_TRACE(static_cast<int>(how));
        OpenSystem();
        // The mutex guards entered and release, and the one condition variable signals both:
        // entered from callback to test, release from test to callback.
        struct Context {
            std::mutex mutex;
            std::condition_variable changed;
            bool entered = false;
            bool release = false;
            std::atomic<int> calls{0};
        } context;
        auto callback = [](KESTREL_INTERFACE_DESCRIPTOR, void* raw) {
            auto* self = static_cast<Context*>(raw);
            std::unique_lock<std::mutex> lock(self->mutex);
            ++self->calls;
            self->entered = true;
            self->changed.notify_all();
            // Waiting gives up the mutex, which lets the test see entered and set release. The
            // limit of 10 seconds keeps a failing test from hanging for good.
            self->changed.wait_for(lock, 10s, [self] { return self->release; });
        };
        KESTREL_CALLBACK_HANDLE handle = 0;
        ASSERT_EQ(KESTREL_System_RegisterInterfaceFoundCallback(system, callback, &context, &handle),
                  KESTREL_RETURN_CODE_SUCCESS);
        // The explicit async policy forces a separate thread; a deferred task would not start
        // until its result was asked for, and the callback would never be entered.
        auto update = std::async(std::launch::async, [this] { return KESTREL_System_UpdateInterfaces(system, 100); });
        {
            std::unique_lock<std::mutex> lock(context.mutex);
            // The stop must begin only once the callback is running; started earlier, it could
            // remove the callback before any delivery and the test would prove nothing.
            ASSERT_TRUE(context.changed.wait_for(lock, 10s, [&] { return context.entered; }));
        }
        std::atomic<bool> returned{false};
        auto stop = std::async(std::launch::async, [&] {
            const auto code = how == Stop::Unregister ? KESTREL_System_UnregisterInterfaceFoundCallback(system, handle)
                              : how == Stop::DestructSystem ? KESTREL_System_Destruct(system)
                                                            : KESTREL_ProducerLibrary_Destruct(producer);
            returned = true;
            return code;
        });
        // The stopping call has to be still blocked after 200 ms, because the callback cannot
        // return before release is set.
        EXPECT_EQ(stop.wait_for(200ms), std::future_status::timeout) << "returned while the callback was running";
        EXPECT_FALSE(returned.load());
        {
            std::lock_guard<std::mutex> lock(context.mutex);
            // Changed under the mutex so that the callback cannot miss the wake-up between testing
            // release and going to sleep.
            context.release = true;
        }
        context.changed.notify_all();
        ASSERT_EQ(stop.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(stop.get(), KESTREL_RETURN_CODE_SUCCESS);
        ASSERT_EQ(update.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(update.get(), KESTREL_RETURN_CODE_SUCCESS);
        // The rescan finds two interfaces, but the stop takes effect between them: the delivery in
        // progress counts 1 and the second never comes.
        EXPECT_EQ(context.calls.load(), 1) << "not called for the second interface once stopped";
        // The results are ignored because the pass may already have released the system or the
        // producer library.
        KESTREL_System_Destruct(system);
        KESTREL_ProducerLibrary_Destruct(producer);
        // Drops the descriptors recorded from the system that is now gone, before the next pass
        // opens another.
        interfaces.Clear();
    }
}

// Rescans of one system from two threads run one after the other: every interface is
// reported found exactly once.
TEST_F(NotificationTest, ConcurrentRescansOfOneSystemReportEachInterfaceOnce)
{
    OpenSystem();
    std::atomic<int> found{0};
    auto callback = [](KESTREL_INTERFACE_DESCRIPTOR, void* raw) {
        static_cast<std::atomic<int>*>(raw)->fetch_add(1);
        // Stretches the first delivery to about 10 ms over two interfaces, so that the other
        // threads arrive while it is still running.
        std::this_thread::sleep_for(5ms);
    };
    KESTREL_CALLBACK_HANDLE handle = 0;
    ASSERT_EQ(KESTREL_System_RegisterInterfaceFoundCallback(system, callback, &found, &handle),
              KESTREL_RETURN_CODE_SUCCESS);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            if (KESTREL_System_UpdateInterfaces(system, 100) != KESTREL_RETURN_CODE_SUCCESS) {
                ++failures;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // A rescan that meets one on another thread succeeds, unlike a rescan nested in its own
    // notification, which is refused.
    EXPECT_EQ(failures.load(), 0);
    // Four rescans over two interfaces give 2 calls, not 8, since the later ones find nothing new.
    EXPECT_EQ(found.load(), 2);
}

}  // namespace
}  // namespace kestrel_test
