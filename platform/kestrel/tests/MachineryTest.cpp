/*
 * Checks the handle registry, the call-site wrapper and the string, byte and callback helpers by
 * calling them directly and through two sample functions. A sample call enters its CallSite, which
 * checks initialization and runs a lambda; the lambda resolves the handle to a shared object and
 * only then writes output. The fixture resets the testing state and initializes the library before
 * a test, then closes and resets it afterwards, because the registry is one shared instance.
 * Failures are checked twice, by return code and by the text that the last-error call hands back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CallSite.h"
#include "HandleRegistry.h"
#include "Output.h"
#include "kestrel/kestrel.h"
#include "kestrel/kestrel_testing.h"

namespace {

using kestrel::lib::CallSite;
using kestrel::lib::HandleRegistry;
using kestrel::lib::Need;
using kestrel::lib::Object;

// Carries a payload that a test can recognize after a lookup, and a pointer to a counter that
// shows from outside when the object is really destroyed.
struct Thing : Object {
    Thing(int32_t type, std::string name, std::atomic<int>* destroyed = nullptr)
        : type(type), name(std::move(name)), destroyed(destroyed)
    {
    }
    ~Thing() override
    {
        if (destroyed != nullptr) {
            ++*destroyed;
        }
    }
    int32_t type;
    std::string name;
    // Not owned, so the counter must outlive the object. It is atomic because in
    // LookupsRaceReleasesSafely the last reference may be dropped by a reader thread as well as by
    // the main thread.
    std::atomic<int>* destroyed;
};

// Shares only the Object base with Thing, so a node handle to it has the right kind while Resolve
// to a Thing still has to refuse it.
struct OtherThing : Object {};

// Two functions written the way every library function is written.
KESTREL_RETURN_CODE Sample_GetType(KESTREL_NODE node, int32_t* type)
{
    // The static reference is set up on the first call and kept. Failure injection and call
    // counting address the site by this same text.
    static auto& site = CallSite::Get("KESTREL_Sample_GetType");
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        // This local reference keeps the Thing alive until the lambda ends, even if another thread
        // releases the handle in the meantime.
        std::shared_ptr<Thing> thing;
        // The branch is taken for any nonzero code, so going on depends on success being zero. The
        // handle is checked before the output pointer, and nothing is written until both have
        // passed.
        if (auto code = kestrel::lib::Resolve(node, thing)) {
            return code;
        }
        if (auto code = kestrel::lib::RequirePointer(type, "type")) {
            return code;
        }
        *type = thing->type;
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

// Works in two calls: with a null text it answers the size including the NUL, 16 for the 15
// characters of "AcquisitionMode", and with a buffer of that size it copies the text.
KESTREL_RETURN_CODE Sample_GetName(KESTREL_NODE node, char* text, size_t* size)
{
    static auto& site = CallSite::Get("KESTREL_Sample_GetName");
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        std::shared_ptr<Thing> thing;
        if (auto code = kestrel::lib::Resolve(node, thing)) {
            return code;
        }
        return kestrel::lib::WriteString(thing->name, text, size);
    });
}

struct LastErrorRead {
    // Starts at a value no test expects, so a read that leaves the code untouched fails the
    // comparison.
    int32_t code = -12345;
    std::string text;
};

// Asks for the size first and then for the text. The first call must not replace the recorded
// error by its own success, or the second would have nothing left to deliver.
LastErrorRead ReadLastError()
{
    LastErrorRead read;
    size_t size = 0;
    // EXPECT is used because the fatal ASSERT macros return without a value and so need a void
    // function.
    EXPECT_EQ(KESTREL_Library_GetLastError(&read.code, nullptr, &size), KESTREL_RETURN_CODE_SUCCESS);
    std::vector<char> buffer(size, '\0');
    EXPECT_EQ(KESTREL_Library_GetLastError(&read.code, buffer.data(), &size), KESTREL_RETURN_CODE_SUCCESS);
    // Assigning from the char pointer stops at the NUL, which keeps the terminator counted in size
    // out of the string.
    read.text.assign(buffer.data());
    return read;
}

class MachineryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Exact call counts, such as the 1 expected after the close test, hold only if a test
        // starts from a reset state.
        kestrel_testing_reset();
        ASSERT_EQ(KESTREL_InitializeLibrary(), KESTREL_RETURN_CODE_SUCCESS);
    }
    void TearDown() override
    {
        // The result is ignored: a test that stops between its own close and the next
        // initialization arrives here with the library already closed.
        KESTREL_Library_Close();
        kestrel_testing_reset();
    }
    HandleRegistry& registry = HandleRegistry::Instance();
    // Outlives the objects that TearDown's close releases.
    std::atomic<int> destroyed{0};
};

TEST_F(MachineryTest, LiveHandleReachesItsObject)
{
    // The temporary shared_ptr is gone after this statement, so only the registry keeps the Thing
    // alive for the lookup below.
    const KESTREL_NODE node = registry.HandleOf<KESTREL_NODE>(std::make_shared<Thing>(7, "Width"));
    ASSERT_NE(node, nullptr);
    int32_t type = -1;
    ASSERT_EQ(Sample_GetType(node, &type), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(type, 7);
}

TEST_F(MachineryTest, NullStaleAndForeignHandlesAnswerInvalidHandleWithoutWritingOutput)
{
    auto thing = std::make_shared<Thing>(1, "Gain");
    const KESTREL_NODE released = registry.HandleOf<KESTREL_NODE>(thing);
    // The local reference still holds the Thing, so the later refusal comes from the released
    // handle and not from a missing object.
    ASSERT_TRUE(registry.Release(released));
    // This handle and the next are wrong in one respect each: here the object is a Thing but the
    // kind is buffer, there the kind is node but the object is no Thing.
    const KESTREL_BUFFER buffer = registry.HandleOf<KESTREL_BUFFER>(std::make_shared<Thing>(2, "buffer"));
    const KESTREL_NODE other = registry.HandleOf<KESTREL_NODE>(std::make_shared<OtherThing>());
    int local = 0;
    // A live node handle with one bit changed: right tag and kind, never handed out.
    const KESTREL_NODE live = registry.HandleOf<KESTREL_NODE>(std::make_shared<Thing>(3, "live"));
    // XOR inverts the bit whatever it was, so the result always differs from the live handle. The
    // shift by 40 needs a 64-bit uintptr_t.
    const KESTREL_NODE neverIssued =
        reinterpret_cast<KESTREL_NODE>(reinterpret_cast<std::uintptr_t>(live) ^ (std::uintptr_t{1} << 40));

    // A null text stands for the common "not valid" message; only the null handle has a message of
    // its own.
    const struct {
        const char* name;
        KESTREL_NODE handle;
        const char* text;
    } cases[] = {
        {"null", nullptr, "The given node handle is null."},
        {"released", released, nullptr},
        {"handle of another kind", reinterpret_cast<KESTREL_NODE>(buffer), nullptr},
        {"object of another type", other, nullptr},
        {"address of caller memory", reinterpret_cast<KESTREL_NODE>(&local), nullptr},
        {"odd number", reinterpret_cast<KESTREL_NODE>(std::uintptr_t{0xDEADBEEF}), nullptr},
        {"never issued", neverIssued, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t type = -1;
        EXPECT_EQ(Sample_GetType(c.handle, &type), KESTREL_RETURN_CODE_INVALID_HANDLE);
        // The output still holds its starting value, which shows that the function returned before
        // the assignment.
        EXPECT_EQ(type, -1);
        const LastErrorRead last = ReadLastError();
        EXPECT_EQ(last.code, KESTREL_RETURN_CODE_INVALID_HANDLE);
        EXPECT_EQ(last.text, c.text != nullptr ? std::string(c.text)
                                               : "The given node handle is not valid: it was released or is not a "
                                                 "handle of this kind.");
    }
}

TEST_F(MachineryTest, OneObjectHasOneHandlePerKind)
{
    auto thing = std::make_shared<Thing>(1, "device");
    const KESTREL_DEVICE device = registry.HandleOf<KESTREL_DEVICE>(thing);
    const KESTREL_MODULE module = registry.HandleOf<KESTREL_MODULE>(thing);
    // Asking again for the same object and kind finds the existing handle instead of making a new
    // one.
    EXPECT_EQ(registry.HandleOf<KESTREL_DEVICE>(thing), device);
    EXPECT_EQ(registry.HandleOf<KESTREL_MODULE>(thing), module);
    // The two handles have different types, so they are compared as integers.
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(device), reinterpret_cast<std::uintptr_t>(module));
    EXPECT_EQ(registry.Find<Thing>(module), thing);
}

TEST_F(MachineryTest, ReleasingAnOwnerReleasesEveryHandleOfWhatItOwns)
{
    auto device = std::make_shared<Thing>(0, "device", &destroyed);
    const KESTREL_DEVICE deviceHandle = registry.HandleOf<KESTREL_DEVICE>(device);
    const KESTREL_MODULE moduleHandle = registry.HandleOf<KESTREL_MODULE>(device);
    auto nodeMap = std::make_shared<Thing>(0, "map", &destroyed);
    // The second argument names the owner by its raw address. The chain is device, map, node,
    // while the sibling is registered without an owner.
    const KESTREL_NODE_MAP mapHandle = registry.HandleOf<KESTREL_NODE_MAP>(nodeMap, device.get());
    const KESTREL_NODE nodeHandle =
        registry.HandleOf<KESTREL_NODE>(std::make_shared<Thing>(0, "node", &destroyed), nodeMap.get());
    auto sibling = std::make_shared<Thing>(0, "other device", &destroyed);
    const KESTREL_DEVICE siblingHandle = registry.HandleOf<KESTREL_DEVICE>(sibling);
    // The local references must go before the release, otherwise these objects would survive it
    // and the count would stay below 3.
    device.reset();
    nodeMap.reset();
    sibling.reset();

    ASSERT_TRUE(registry.Release(deviceHandle));
    // Four objects exist and three are destroyed: the release follows ownership through both
    // levels and leaves the sibling alone.
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(registry.Find<Thing>(moduleHandle), nullptr);
    EXPECT_EQ(registry.Find<Thing>(mapHandle), nullptr);
    EXPECT_EQ(registry.Find<Thing>(nodeHandle), nullptr);
    EXPECT_NE(registry.Find<Thing>(siblingHandle), nullptr);
    EXPECT_FALSE(registry.Release(deviceHandle)) << "a second release finds nothing";
    // The module handle named the same object as the device handle, so it went with the first
    // release.
    EXPECT_FALSE(registry.Release(moduleHandle));
}

// Destructors of released objects may release further handles: no lock may be held then.
TEST_F(MachineryTest, ObjectDestructorMayUseTheRegistry)
{
    struct Releaser : Object {
        KESTREL_EVENT other = nullptr;
        // Calls back into the registry while the registry is releasing this object. A
        // non-recursive lock held at that point would deadlock.
        ~Releaser() override { HandleRegistry::Instance().Release(other); }
    };
    const KESTREL_EVENT other = registry.HandleOf<KESTREL_EVENT>(std::make_shared<Thing>(0, "event", &destroyed));
    auto releaser = std::make_shared<Releaser>();
    releaser->other = other;
    const KESTREL_EVENT_CONTROLLER controller = registry.HandleOf<KESTREL_EVENT_CONTROLLER>(releaser);
    // Leaves the registry with the last reference, so the release below is what runs the
    // destructor.
    releaser.reset();
    ASSERT_TRUE(registry.Release(controller));
    EXPECT_EQ(destroyed, 1);
}

TEST_F(MachineryTest, CloseReleasesEveryHandleAndLaterCallsAnswerNotInitialized)
{
    const KESTREL_NODE node = registry.HandleOf<KESTREL_NODE>(std::make_shared<Thing>(5, "Width", &destroyed));
    ASSERT_EQ(KESTREL_Library_Close(), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(registry.LiveHandles(), 0u);

    int32_t type = -1;
    EXPECT_EQ(Sample_GetType(node, &type), KESTREL_RETURN_CODE_NOT_INITIALIZED);
    EXPECT_EQ(type, -1);
    const LastErrorRead last = ReadLastError();
    EXPECT_EQ(last.code, KESTREL_RETURN_CODE_NOT_INITIALIZED);
    EXPECT_EQ(last.text,
              "KESTREL_Sample_GetType: the library is not initialized. Call KESTREL_InitializeLibrary() first.");
    // The refused call is counted too, although its body never ran.
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_Sample_GetType"), 1u);

    ASSERT_EQ(KESTREL_InitializeLibrary(), KESTREL_RETURN_CODE_SUCCESS);
    // The library runs again, so the refusal is now about the handle itself: an old value must not
    // come back to life.
    EXPECT_EQ(Sample_GetType(node, &type), KESTREL_RETURN_CODE_INVALID_HANDLE) << "handles do not outlive a close";
}

TEST_F(MachineryTest, StringOutputWritesNothingWhenItFails)
{
    for (const std::string& name : {std::string("AcquisitionMode"), std::string()}) {
        SCOPED_TRACE("'" + name + "'");
        const KESTREL_NODE node = registry.HandleOf<KESTREL_NODE>(std::make_shared<Thing>(0, name));
        const size_t needed = name.size() + 1;

        size_t size = 0;
        ASSERT_EQ(Sample_GetName(node, nullptr, &size), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_EQ(size, needed);

        // The empty name needs 1 byte. One byte less would be an empty vector, whose data() may be
        // null and would turn the call into a size query.
        if (needed > 1) {
            std::vector<char> small(needed - 1, 'x');
            size = small.size();
            EXPECT_EQ(Sample_GetName(node, small.data(), &size), KESTREL_RETURN_CODE_BUFFER_TOO_SMALL);
            // On failure size keeps the capacity passed in, 15 for "AcquisitionMode"; the 16 that
            // are needed appear only in the error text.
            EXPECT_EQ(size, needed - 1);
            EXPECT_EQ(std::string(small.begin(), small.end()), std::string(needed - 1, 'x'));
            const LastErrorRead last = ReadLastError();
            EXPECT_EQ(last.code, KESTREL_RETURN_CODE_BUFFER_TOO_SMALL);
            EXPECT_EQ(last.text, "The given buffer holds " + std::to_string(needed - 1) + " bytes, " +
                                     std::to_string(needed) + " are needed.");
        }

        std::vector<char> exact(needed, 'x');
        size = exact.size();
        ASSERT_EQ(Sample_GetName(node, exact.data(), &size), KESTREL_RETURN_CODE_SUCCESS);
        // Compares all needed bytes, so the terminating NUL is checked along with the characters.
        EXPECT_EQ(std::string(exact.data(), needed), name + '\0');

        EXPECT_EQ(Sample_GetName(node, exact.data(), nullptr), KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    }
}

TEST_F(MachineryTest, EmptyByteBlockCompletesWithANullSecondCall)
{
    // Starts nonzero so that the 0 written by the call can be seen.
    size_t size = 5;
    EXPECT_EQ(kestrel::lib::WriteBytes(nullptr, 0, nullptr, &size), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(size, 0u);
    const unsigned char data[] = {1, 2, 3};
    unsigned char out[3] = {9, 9, 9};
    // Two bytes of room for three: nothing may be copied, not even the part that fits, so out[0]
    // stays 9.
    size = 2;
    EXPECT_EQ(kestrel::lib::WriteBytes(data, 3, out, &size), KESTREL_RETURN_CODE_BUFFER_TOO_SMALL);
    EXPECT_EQ(out[0], 9);
    size = 3;
    EXPECT_EQ(kestrel::lib::WriteBytes(data, 3, out, &size), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(std::memcmp(out, data, 3), 0);
}

TEST_F(MachineryTest, StringInputMustEndWithItsOnlyNulAtTheGivenLength)
{
    const char good[] = "Gain";
    // Ends with a NUL as required but has another at index 1, so it would be cut to "G" if read as
    // a C string.
    const char inner[] = {'G', '\0', 'n', '\0'};
    const struct {
        const char* name;
        const char* text;
        size_t length;
        KESTREL_RETURN_CODE code;
    } cases[] = {
        {"good", good, sizeof good, KESTREL_RETURN_CODE_SUCCESS},
        {"empty string", "", 1, KESTREL_RETURN_CODE_SUCCESS},
        {"null", nullptr, 5, KESTREL_RETURN_CODE_INVALID_ARGUMENT},
        {"length 0", good, 0, KESTREL_RETURN_CODE_INVALID_ARGUMENT},
        {"length without the NUL", good, sizeof good - 1, KESTREL_RETURN_CODE_INVALID_ARGUMENT},
        {"NUL inside", inner, sizeof inner, KESTREL_RETURN_CODE_INVALID_ARGUMENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string_view value = "untouched";
        EXPECT_EQ(kestrel::lib::ReadString(c.text, c.length, "name", value), c.code);
        if (c.code == KESTREL_RETURN_CODE_SUCCESS) {
            // The resulting view leaves out the NUL: "Gain" is passed with length 5 and comes back
            // with 4 characters.
            EXPECT_EQ(value, std::string_view(c.text));
        } else {
            EXPECT_EQ(value, "untouched");
        }
    }
}

TEST_F(MachineryTest, ExceptionsNeverLeaveAFunction)
{
    auto& site = CallSite::Get("KESTREL_Sample_Throwing");
    // An allocation failure has its own return code, while the other exceptions below end in the
    // general error code.
    EXPECT_EQ(site.Run(Need::Initialized, []() -> KESTREL_RETURN_CODE { throw std::bad_alloc(); }),
              KESTREL_RETURN_CODE_BAD_ALLOC);
    EXPECT_EQ(ReadLastError().text, "KESTREL_Sample_Throwing: out of memory.");
    EXPECT_EQ(site.Run(Need::Initialized, []() -> KESTREL_RETURN_CODE { throw std::runtime_error("boom"); }),
              KESTREL_RETURN_CODE_ERROR);
    EXPECT_EQ(ReadLastError().text, "KESTREL_Sample_Throwing: boom");
    // An int has no what() text, so only the code is checked.
    EXPECT_EQ(site.Run(Need::Initialized, []() -> KESTREL_RETURN_CODE { throw 42; }), KESTREL_RETURN_CODE_ERROR);
}

TEST_F(MachineryTest, InjectedFailureSkipsTheBodyAndItsOutputs)
{
    const KESTREL_NODE node = registry.HandleOf<KESTREL_NODE>(std::make_shared<Thing>(4, "x"));
    // The failure is used up by the first call, and its text is reported without the function name
    // in front. The handle is valid, so the first error can come only from the injection.
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_Sample_GetType", KESTREL_RETURN_CODE_OUT_OF_RANGE, "too far"), 0);
    int32_t type = -1;
    EXPECT_EQ(Sample_GetType(node, &type), KESTREL_RETURN_CODE_OUT_OF_RANGE);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(ReadLastError().text, "too far");
    EXPECT_EQ(Sample_GetType(node, &type), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(type, 4);
}

TEST_F(MachineryTest, CallbackHandlesAreUniqueAndNeverZero)
{
    std::set<KESTREL_CALLBACK_HANDLE> seen;
    for (int i = 0; i < 1000; ++i) {
        const KESTREL_CALLBACK_HANDLE handle = kestrel::lib::NewCallbackHandle();
        EXPECT_NE(handle, KESTREL_CALLBACK_HANDLE_NONE);
        // insert reports false in second when the value is already in the set, which would reveal
        // a repeated handle.
        EXPECT_TRUE(seen.insert(handle).second);
    }
}

TEST_F(MachineryTest, LookupsRaceReleasesSafely)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    std::atomic<KESTREL_NODE> current{registry.HandleOf<KESTREL_NODE>(std::make_shared<Thing>(1, "n", &destroyed))};
    for (int i = 0; i < 3; ++i) {
        // The readers capture locals by reference, so they have to be joined before this test
        // returns.
        readers.emplace_back([&] {
            while (!stop.load()) {
                int32_t type = -1;
                // The handle may be released between the load and the lookup. Both outcomes are
                // right then: the object with type 1, or an invalid handle.
                const KESTREL_RETURN_CODE code = Sample_GetType(current.load(), &type);
                if (code == KESTREL_RETURN_CODE_SUCCESS) {
                    EXPECT_EQ(type, 1);
                } else {
                    EXPECT_EQ(code, KESTREL_RETURN_CODE_INVALID_HANDLE);
                }
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        // The new handle is published before the old one is released, so readers that load
        // afterwards get a live one.
        const KESTREL_NODE old =
            current.exchange(registry.HandleOf<KESTREL_NODE>(std::make_shared<Thing>(1, "n", &destroyed)));
        registry.Release(old);
    }
    stop = true;
    for (auto& reader : readers) {
        reader.join();
    }
    // 2001 objects were made and 2000 released; the last is still registered. The count is read
    // after the joins, because a reader could hold the last reference to a released object until
    // then.
    EXPECT_EQ(destroyed, 2000);
}

}  // namespace
