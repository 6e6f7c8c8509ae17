/*
 * Checks that the last error of the library is kept per thread. In each of 200 rounds two threads
 * make different library calls that were armed to fail, and meet before either lets its return
 * code be turned into an exception. With one error shared between threads, the later failure would
 * overwrite the earlier one and a thread would report the other's text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>

#include "kestrel/core/CallAndCheckReturnCode.h"
#include "kestrel/kestrel_testing.h"

namespace {

using namespace kestrel::core;

// Both threads have failed before either reads its last error.
class Meeting {
public:
    explicit Meeting(int parties) : waiting_(parties) {}
    bool ArriveAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // For two parties the first arrival counts 2 to 1 and waits; the second counts 1 to 0,
        // wakes it and returns at once.
        if (--waiting_ == 0) {
            all_.notify_all();
            return true;
        }
        // The limit turns a missing partner into a false result, which fails the test instead of
        // hanging it.
        return all_.wait_for(lock, std::chrono::seconds(10), [this] { return waiting_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_;
    int waiting_;
};

struct Outcome {
    bool met = false;
    // The type void marks that no exception was caught, since no exception can have it.
    std::type_index type = typeid(void);
    std::string text;
};

template <class SdkCall>
void FailAndCheck(Meeting& meeting, SdkCall sdkCall, Outcome& outcome)
{
    try {
        CallAndCheckReturnCode([&] {
            const int code = sdkCall();
            // The wait has to sit between the failing call and the return: the error is read only
            // after the code is handed back.
            outcome.met = meeting.ArriveAndWait();
            return code;
        });
    } catch (const Exception& e) {
        // Applied to a reference, typeid gives the type actually thrown, not the base class named
        // in the catch.
        outcome.type = typeid(e);
        outcome.text = e.what();
    }
}

TEST(LastErrorPerThreadTest, TwoThreadsFailingAtOnceEachReadTheirOwnError)
{
    kestrel_testing_reset();
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(kestrel_testing_fail_once("KESTREL_InitializeLibrary", KESTREL_RETURN_CODE_TIMEOUT, "first thread"),
                  0);
        ASSERT_EQ(
            kestrel_testing_fail_once("KESTREL_Library_IsInitialized", KESTREL_RETURN_CODE_NOT_FOUND, "second thread"),
            0);
        // The count is used up by one meeting, so each round needs a new object.
        Meeting meeting(2);
        Outcome first;
        Outcome second;
        std::thread a([&] {
            FailAndCheck(
                meeting, [] { return KESTREL_InitializeLibrary(); }, first);
        });
        std::thread b([&] {
            FailAndCheck(
                meeting,
                [] {
                    KESTREL_FLAG flag = 0;
                    return KESTREL_Library_IsInitialized(&flag);
                },
                second);
        });
        a.join();
        b.join();
        ASSERT_TRUE(first.met && second.met);
        EXPECT_EQ(first.type, typeid(TimeoutException));
        EXPECT_EQ(first.text, "Error-Code: 13 (KESTREL_RETURN_CODE_TIMEOUT) | Error-Description: first thread");
        EXPECT_EQ(second.type, typeid(NotFoundException));
        EXPECT_EQ(second.text, "Error-Code: 11 (KESTREL_RETURN_CODE_NOT_FOUND) | Error-Description: second thread");
    }
    kestrel_testing_reset();
}

}  // namespace
