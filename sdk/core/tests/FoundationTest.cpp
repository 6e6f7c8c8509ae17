/*
 * Tests the helpers beneath the SDK wrappers with scripted fakes in place of the C library:
 * one-time initialisation, text queries, callback storage and the trampolines that C callbacks
 * arrive through. The fakes count calls and keep the contexts they are given, so a test can play
 * the library and call back at a chosen moment. Much of this is about lifetime: a record is
 * reached by looking up its context, and counters in the records show when they are freed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <algorithm>
#include <utility>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Trampolines.h"
#include "kestrel/core/CCallbackManager.h"
#include "kestrel/core/CallbackRegistry.h"
#include "kestrel/core/DeviceAccessStatus.h"
#include "kestrel/core/InitOnce.h"
#include "kestrel/core/QueryString.h"

namespace {

using namespace kestrel::core;

// Counts its initialisation runs and fails as many of them as asked. The using declaration opens
// EnsureInitialized() to the tests.
class CountingInit : public InitOnce {
public:
    std::atomic<int> runs{0};
    std::atomic<int> failuresLeft{0};
    std::chrono::milliseconds duration{0};

    using InitOnce::EnsureInitialized;

protected:
    void Initialize() override
    {
        // Counted before the possible exception, so failed runs are included.
        ++runs;
        std::this_thread::sleep_for(duration);
        if (failuresLeft > 0) {
            --failuresLeft;
            throw std::runtime_error("not yet");
        }
    }
};

TEST(InitOnceTest, ThrowingRunIsRetriedAndASuccessfulOneIsNotRepeated)
{
    CountingInit object;
    object.failuresLeft = 2;
    EXPECT_THROW(object.EnsureInitialized(), std::runtime_error);
    EXPECT_THROW(object.EnsureInitialized(), std::runtime_error);
    object.EnsureInitialized();
    object.EnsureInitialized();
    // Two failed runs and one successful run make three; the fourth call finds the work done.
    EXPECT_EQ(object.runs, 3);
}

// A text reply of the fake SDK: what each call reports as size and writes as text.
struct FakeText {
    FakeText(std::vector<size_t> sizes, std::vector<std::string> texts)
        : sizes(std::move(sizes)), texts(std::move(texts))
    {
    }
    std::vector<size_t> sizes;  // one per call
    std::vector<std::string> texts;
    // Counts the calls and also picks the scripted reply. A call beyond the script makes at()
    // throw, which fails the test.
    int calls = 0;
    std::vector<bool> bufferWasNull;

    // Plays the usual two-step query: a null buffer asks for the size, a real one receives the
    // bytes. What was passed is noted for the test.
    KESTREL_RETURN_CODE operator()(char* text, size_t* size)
    {
        const auto call = static_cast<size_t>(calls++);
        bufferWasNull.push_back(text == nullptr);
        if (text != nullptr) {
            const auto& bytes = texts.at(call);
            // Copies no more than the script holds or the caller has room for. This must come
            // before *size is overwritten with the reply.
            std::memcpy(text, bytes.data(), std::min(bytes.size(), *size));
        }
        *size = sizes.at(call);
        return KESTREL_RETURN_CODE_SUCCESS;
    }
};

TEST(QueryStringTest, TwoCallsAndOddSizes)
{
    // Sizes include the closing NUL, so "Mono8" is 5 + 1 = 6, and the explicit length of 6 keeps
    // that NUL in the scripted bytes. In the shrinking row 8 bytes are announced, but the second
    // call reports 3, which leaves "ab". Without a NUL, 4 bytes give the 3 characters "abc".
    const struct {
        const char* name;
        FakeText fake;
        std::string expected;
        int calls;
    } rows[] = {
        {"plain text", {{6, 6}, {"", std::string("Mono8", 6)}}, "Mono8", 2},
        {"size 1 is an empty text, still fetched", {{1, 1}, {"", std::string(1, '\0')}}, "", 2},
        {"size 0 has no text to fetch", {{0}, {""}}, "", 1},
        {"text shrank between the calls", {{8, 3}, {"", std::string("ab\0\0\0\0\0\0", 8)}}, "ab", 2},
        {"no NUL in the buffer: the last byte is dropped", {{4, 4}, {"", "abcd"}}, "abc", 2},
    };
    // Copied on purpose: the fake changes as it is called, while the table is const.
    for (auto row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(QueryString(row.fake), row.expected);
        // The counter is read from the row itself, so QueryString must work on the fake it is
        // given and not on a copy.
        EXPECT_EQ(row.fake.calls, row.calls);
        EXPECT_TRUE(row.fake.bufferWasNull.at(0));
        if (row.calls > 1) {
            EXPECT_FALSE(row.fake.bufferWasNull.at(1));
        }
    }
}

TEST(QueryStringTest, FailingSizeCallMakesNoTextCall)
{
    int calls = 0;
    // Fails on the size request. One counted call shows that the text was not asked for
    // afterwards.
    EXPECT_THROW(QueryString([&](char*, size_t*) {
                     ++calls;
                     return KESTREL_RETURN_CODE_ERROR;
                 }),
                 Exception);
    EXPECT_EQ(calls, 1);
}

TEST(QueryStringTest, ListsMakeOneCountCallAndTwoCallsPerElement)
{
    for (const uint64_t count : {uint64_t{0}, uint64_t{3}}) {
        SCOPED_TRACE(count);
        int countCalls = 0;
        std::vector<uint64_t> indexes;
        // The first function gives the number of elements, the second the text for an index.
        // "path0" has 5 characters and reports a size of 6.
        const auto strings = QueryStrings(
            [&](uint64_t* n) {
                ++countCalls;
                *n = count;
                return KESTREL_RETURN_CODE_SUCCESS;
            },
            [&](uint64_t index, char* text, size_t* size) {
                indexes.push_back(index);
                const std::string value = "path" + std::to_string(index);
                if (text != nullptr) {
                    std::memcpy(text, value.c_str(), value.size() + 1);
                }
                *size = value.size() + 1;
                return KESTREL_RETURN_CODE_SUCCESS;
            });
        EXPECT_EQ(countCalls, 1);
        ASSERT_EQ(strings.size(), count);
        for (uint64_t i = 0; i < count; ++i) {
            EXPECT_EQ(strings[i], "path" + std::to_string(i));
        }
        // Each element takes a size call and a text call, so three elements make six calls and an
        // empty list makes none.
        EXPECT_EQ(indexes.size(), 2 * count);
    }
}

TEST(CallbackRegistryTest, RegisterInvokeUnregister)
{
    CallbackRegistry<int> registry;
    std::vector<int> seen;
    const auto first = registry.Register([&](int value) { seen.push_back(value); });
    const auto second = registry.Register([&](int value) { seen.push_back(value * 10); });
    EXPECT_NE(first, second);
    registry.Invoke(2);
    // Sorted first, so the test does not depend on the order in which callbacks run.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{2, 20}));

    registry.Unregister(first);
    // Removing a handle twice, or one that was not handed out, must do nothing. The second
    // callback then still answers 3 with 30.
    registry.Unregister(first);
    registry.Unregister(12345);
    seen.clear();
    registry.Invoke(3);
    EXPECT_EQ(seen, (std::vector<int>{30}));
}

TEST(CallbackRegistryTest, AStaleHandleNeverUnregistersALaterCallback)
{
    CallbackRegistry<int> registry;
    // Repeated because reuse of memory is up to the allocator: a handle made from an address might
    // pass one round and fail in another.
    for (int round = 0; round < 8; ++round) {
        const auto stale = registry.Register([](int) {});
        registry.Unregister(stale);
        int calls = 0;
        // Stored in memory of the same size as the one just freed, which may well be reused.
        const auto later = registry.Register([&calls](int) { ++calls; });
        EXPECT_NE(later, stale);
        // The old handle is used again while the later callback is registered; the call count
        // below shows whether that one survived.
        registry.Unregister(stale);
        registry.Invoke(round);
        EXPECT_EQ(calls, 1) << "round " << round;
        registry.Unregister(later);
    }
}

TEST(CallbackRegistryTest, EmptyCallbackIsRefused)
{
    CallbackRegistry<int> registry;
    EXPECT_THROW(registry.Register(CallbackRegistry<int>::Callback{}), InvalidArgumentException);
    registry.Invoke(1);  // nothing stored, nothing thrown
}

TEST(CallbackRegistryTest, ThrowingCallbackLeavesInvokeAndReleasesTheLock)
{
    CallbackRegistry<int> registry;
    registry.Register([](int) { throw std::runtime_error("callback"); });
    // The exception passes through Invoke() to its caller and is not swallowed.
    EXPECT_THROW(registry.Invoke(1), std::runtime_error);
    // The mutex was released on the way out.
    const auto handle = registry.Register([](int) {});
    // Had Invoke() kept the lock, registering and unregistering here would typically hang.
    registry.Unregister(handle);
}

// A record that tells when it is freed.
struct Record {
    // The counter belongs to the test; the destructor raises it, so its value tells how many
    // records have been freed.
    explicit Record(std::atomic<int>* freed) : freed(freed) {}
    ~Record() { ++*freed; }
    std::atomic<int>* freed;
    int calls = 0;
};

// The library side of a CCallbackManager: contexts by handle, and scripted failures.
struct FakeLibrary {
    // A refused unregister leaves its entry here, just as a library would go on holding the
    // context.
    std::vector<std::pair<KESTREL_CALLBACK_HANDLE, void*>> registered;
    KESTREL_CALLBACK_HANDLE next = 1;
    bool failRegister = false;
    std::vector<KESTREL_CALLBACK_HANDLE> refuseUnregister;
    // Called during the register call, before the manager stores the record.
    bool notifyWhileRegistering = false;

    // Builds a manager whose two functions refer to this object, so the library has to outlive the
    // manager and stay where it is. The tests declare it first for that reason.
    CCallbackManager<Record> MakeManager()
    {
        return CCallbackManager<Record>(
            [this](void* context) {
                // Throws before anything is stored, so the context of a failed registration is not
                // kept.
                if (failRegister) {
                    throw InternalErrorException("register failed");
                }
                if (notifyWhileRegistering) {
                    // The handle does not exist yet, but the context must already lead to the
                    // record, or this would dereference null.
                    ++CCallbackManager<Record>::Find(context)->calls;
                }
                registered.emplace_back(next, context);
                // Handles count up from 1 and are not reused.
                return next++;
            },
            [this](KESTREL_CALLBACK_HANDLE handle) {
                // Throws ahead of the removal below, so a refused handle remains registered.
                if (std::find(refuseUnregister.begin(), refuseUnregister.end(), handle) != refuseUnregister.end()) {
                    throw InternalErrorException("unregister failed");
                }
                registered.erase(std::remove_if(registered.begin(), registered.end(),
                                                [&](const auto& entry) { return entry.first == handle; }),
                                 registered.end());
            });
    }
    // What a trampoline called with the handle's context would reach.
    std::shared_ptr<Record> ContextOf(KESTREL_CALLBACK_HANDLE handle)
    {
        for (const auto& entry : registered) {
            if (entry.first == handle) {
                // Returns a shared pointer, so the caller keeps the record alive for as long as it
                // holds the result.
                return CCallbackManager<Record>::Find(entry.second);
            }
        }
        return nullptr;
    }
};

TEST(CCallbackManagerTest, FailedRegisterFreesTheRecord)
{
    std::atomic<int> freed{0};
    FakeLibrary library;
    library.failRegister = true;
    auto manager = library.MakeManager();
    EXPECT_THROW(manager.Register(std::make_unique<Record>(&freed)), InternalErrorException);
    // The manager took over the record, so it must also free it when the library refuses.
    EXPECT_EQ(freed, 1);
}

TEST(CCallbackManagerTest, NotificationBeforeRegisterReturnsReachesTheRecord)
{
    std::atomic<int> freed{0};
    FakeLibrary library;
    library.notifyWhileRegistering = true;
    auto manager = library.MakeManager();
    const auto handle = manager.Register(std::make_unique<Record>(&freed));
    // The one call was made inside the register call, so the lookup worked before the handle was
    // returned. The temporary pointer is gone by the end of this statement and does not delay the
    // freeing below.
    EXPECT_EQ(library.ContextOf(handle)->calls, 1);
    manager.Unregister(handle);
    EXPECT_EQ(freed, 1);
}

TEST(CCallbackManagerTest, RecordWhoseUnregisterFailedIsNeverFreed)
{
    std::atomic<int> freed{0};
    FakeLibrary library;
    std::shared_ptr<Record> kept;
    void* keptContext = nullptr;
    {
        auto manager = library.MakeManager();
        const auto refused = manager.Register(std::make_unique<Record>(&freed));
        const auto released = manager.Register(std::make_unique<Record>(&freed));
        const auto retried = manager.Register(std::make_unique<Record>(&freed));
        // Handles 1 and 3 are refused at first, while 2 may go.
        library.refuseUnregister = {refused, retried};

        // A single unregister that fails keeps its record; a retry that succeeds frees it.
        EXPECT_THROW(manager.Unregister(retried), InternalErrorException);
        EXPECT_EQ(freed, 0);
        library.refuseUnregister = {refused};
        manager.Unregister(retried);
        EXPECT_EQ(freed, 1);

        // Everything is tried; the refused one is left to the library, which still holds it.
        EXPECT_THROW(manager.UnregisterAll(), InternalErrorException);
        // The retried record was freed before and the released one now, which makes two. The
        // refusal of handle 1 did not stop handle 2 from being tried.
        EXPECT_EQ(freed, 2);
        EXPECT_EQ(library.ContextOf(released), nullptr);
        kept = library.ContextOf(refused);
        ASSERT_NE(kept, nullptr);
        // Only the refused entry is left in the library, so the front one is its context.
        keptContext = library.registered.front().second;
    }
    // The manager is gone; the library may still call the record.
    kept.reset();
    // The test's own reference has just been dropped, so a lookup that still succeeds shows that
    // the record is kept alive elsewhere.
    ASSERT_NE(CCallbackManager<Record>::Find(keptContext), nullptr);
    ++CCallbackManager<Record>::Find(keptContext)->calls;
    EXPECT_EQ(freed, 2);
}

TEST(CCallbackManagerTest, RecordStillHeldAtDestructionIsNotFreed)
{
    std::atomic<int> freed{0};
    FakeLibrary library;
    {
        auto manager = library.MakeManager();
        const auto handle = manager.Register(std::make_unique<Record>(&freed));
        library.refuseUnregister = {handle};
        // The refused handle stays with the manager, which is then destroyed at the end of this
        // block without UnregisterAll() being called.
        EXPECT_THROW(manager.Unregister(handle), InternalErrorException);
    }
    // Destroying the manager must not free what the library may still call, and the context must
    // still lead to the record.
    EXPECT_EQ(freed, 0);
    EXPECT_NE(CCallbackManager<Record>::Find(library.registered.front().second), nullptr);
}

// A call that found its record before the unregister keeps it to its end; a later call
// finds nothing, even when a new record happens to take the old one's memory.
TEST(CCallbackManagerTest, ACallUnderWayKeepsItsRecordAndLaterCallsFindNone)
{
    std::atomic<int> freed{0};
    FakeLibrary library;
    auto manager = library.MakeManager();
    const auto first = manager.Register(std::make_unique<Record>(&freed));
    void* const firstContext = library.registered.front().second;
    // Holds the record the way a trampoline does while its callback is running.
    auto underWay = CCallbackManager<Record>::Find(firstContext);
    manager.Unregister(first);
    // Unregistering ends the lookup at once, but the memory stays until the call under way lets
    // go.
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(CCallbackManager<Record>::Find(firstContext), nullptr);
    underWay.reset();
    // The call under way held the last reference, so its end frees the record.
    EXPECT_EQ(freed, 1);

    const auto second = manager.Register(std::make_unique<Record>(&freed));
    // The new context has to differ from the old one even if the record itself lands at the same
    // address. Otherwise a late call could reach the wrong record.
    EXPECT_NE(library.registered.front().second, firstContext);
    EXPECT_EQ(CCallbackManager<Record>::Find(firstContext), nullptr);
    manager.Unregister(second);
}

// An owner whose Make() turns a handle into a descriptor. Attempts are counted before the failure,
// so failed ones are included.
struct FakeOwner {
    int made = 0;
    bool failMake = false;
    std::shared_ptr<int> Make(int handle)
    {
        ++made;
        if (failMake) {
            throw InternalErrorException("key read failed");
        }
        return std::make_shared<int>(handle);
    }
};

// A record registered through a manager whose library keeps the context, as the trampoline
// receives it.
template <class R>
struct Registered {
    void* context = nullptr;
    // The function stores the context in this object through the captured pointer, so a Registered
    // must stay where it was created.
    CCallbackManager<R> manager{[this](void* c) {
                                    context = c;
                                    // The handle is fixed at 1, which is what a test passes to
                                    // unregister the record.
                                    return KESTREL_CALLBACK_HANDLE{1};
                                },
                                [](KESTREL_CALLBACK_HANDLE) {}};
    std::shared_ptr<R> record;

    Registered()
    {
        // Registering fills in the context, and the lookup after it depends on that. The record
        // comes back so that tests can set its callbacks afterwards.
        manager.Register(std::make_unique<R>());
        record = CCallbackManager<R>::Find(context);
    }
};

TEST(TrampolineTest, FoundReachesTheOwnerAndNothingEscapes)
{
    auto fakeOwner = std::make_shared<FakeOwner>();
    Registered<FoundCallbackRecord<FakeOwner, int>> registered;
    auto& record = *registered.record;
    record.owner = fakeOwner;
    std::vector<int> seen;
    record.callback = [&](const std::shared_ptr<int>& found) { seen.push_back(*found); };
    // Takes the address of one instantiation and calls it as the library would, with a handle and
    // the context.
    const auto trampoline = &detail::FoundTrampoline<FakeOwner, int, int, &FakeOwner::Make>;

    trampoline(7, registered.context);
    EXPECT_EQ(seen, std::vector<int>{7});

    // Failures stay inside, told to the failure callback where there is one.
    fakeOwner->failMake = true;
    // No failure callback is set yet, so this failure must vanish without an exception.
    trampoline(8, registered.context);
    std::vector<std::string> failures;
    record.failure = [&](const std::string& text) { failures.push_back(text); };
    trampoline(8, registered.context);
    fakeOwner->failMake = false;
    record.callback = [](const std::shared_ptr<int>&) { throw std::runtime_error("callback"); };
    trampoline(9, registered.context);
    record.failure = [](const std::string&) { throw std::runtime_error("failure callback"); };
    trampoline(9, registered.context);
    // Five attempts to make a descriptor: 7, 8 twice and 9 twice. In the calls with 9 it is the
    // callback that fails, not the making.
    EXPECT_EQ(fakeOwner->made, 5);
    // Two of the four failures are heard. The first came before the failure callback was set, and
    // the last went to one that throws itself.
    EXPECT_EQ(failures, (std::vector<std::string>{"key read failed", "callback"}));

    // An owner being destroyed makes no descriptor.
    fakeOwner.reset();
    trampoline(10, registered.context);
    EXPECT_EQ(seen, std::vector<int>{7});
}

TEST(TrampolineTest, LostAndInformationChangedCopyWhatTheLibraryPasses)
{
    std::vector<std::string> ids;
    Registered<LostCallbackRecord> registeredLost;
    auto& lost = *registeredLost.record;
    lost.callback = [&](const std::string& id) { ids.push_back(id); };
    // The size includes the NUL: four characters plus one.
    detail::LostTrampoline("dev1", 5, registeredLost.context);
    detail::LostTrampoline("", 1, registeredLost.context);
    // The literal has five characters and a NUL, so the size is 6, but the text ends at the first
    // NUL and arrives as "ab".
    detail::LostTrampoline("ab\0cd", 6, registeredLost.context);
    EXPECT_EQ(ids, (std::vector<std::string>{"dev1", "", "ab"}));
    lost.callback = [](const std::string&) { throw std::runtime_error("callback"); };
    // There is nothing to compare here: the test passes this point if the exception does not leave
    // the trampoline.
    detail::LostTrampoline("dev1", 5, registeredLost.context);

    std::vector<int32_t> changed;
    Registered<InformationChangedCallbackRecord> registeredInformation;
    auto& information = *registeredInformation.record;
    information.callback = [&](const std::vector<int32_t>& values) { changed = values; };
    const int32_t values[] = {3, 1, 4};
    detail::InformationChangedTrampoline(values, 3, registeredInformation.context);
    EXPECT_EQ(changed, (std::vector<int32_t>{3, 1, 4}));
    // An exception from outside the SDK's own family has to be stopped as well.
    information.callback = [](const std::vector<int32_t>&) { throw std::bad_alloc(); };
    detail::InformationChangedTrampoline(values, 3, registeredInformation.context);

    // Once unregistered, a context reaches nothing.
    lost.callback = [&](const std::string& id) { ids.push_back(id); };
    // The test still holds the record, so the memory is valid; the trampoline must find nothing
    // because the context has been withdrawn.
    registeredLost.manager.Unregister(1);
    detail::LostTrampoline("dev2", 5, registeredLost.context);
    EXPECT_EQ(ids, (std::vector<std::string>{"dev1", "", "ab"}));
}

TEST(DeviceAccessStatusTest, Texts)
{
    // The values 1 to 6 have names of their own. From 1000 on the text is "Custom", checked at
    // 1000 and 5000, while 999 just below that, 7, 0 and -1 give an empty text.
    const struct {
        int32_t value;
        const char* text;
    } rows[] = {{1, "ReadWrite"},    {2, "ReadOnly"},  {3, "NoAccess"},  {4, "Busy"}, {5, "OpenReadWrite"},
                {6, "OpenReadOnly"}, {1000, "Custom"}, {5000, "Custom"}, {0, ""},     {7, ""},
                {999, ""},           {-1, ""}};
    for (const auto& row : rows) {
        // The cast lets values without a name through, so the function has to cope with numbers
        // outside its list.
        EXPECT_EQ(ToString(static_cast<DeviceAccessStatus>(row.value)), row.text) << row.value;
    }
}

}  // namespace
