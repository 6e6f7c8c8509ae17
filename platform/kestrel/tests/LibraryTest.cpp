/*
 * Exercises the library's life cycle, its last error and the testing hooks that inject failures,
 * count calls and script answers. Most tests arm a hook, make a call through the C interface and
 * then read the outcome back through the last-error query. The fixture resets the hooks around
 * each test and closes the library at its end. A last error belongs to the thread that failed and
 * may outlast a test, so tests that need a thread without one start a new one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kestrel/kestrel.h"
#include "kestrel/kestrel_testing.h"

// Needs C linkage because the definition is compiled as C; otherwise the linker would look for a
// C++ mangled name.
extern "C" int kestrel_c_is_initialized(void);

namespace {

// The start values let a query that wrote nothing stand out: -12345 cannot be mistaken for the
// code 0 of a thread without a failure.
struct LastErrorRead {
    KESTREL_RETURN_CODE result = -1;
    int32_t code = -12345;
    std::string text;
};

// Asks for the size with a null text first, then fetches the text into a buffer of that size. The
// size counts the terminating NUL, so even an empty text gives a buffer of one byte. If the first
// query fails, the text stays empty. A successful read makes two queries, which matters wherever
// queries are scripted or counted.
LastErrorRead ReadLastError()
{
    LastErrorRead read;
    size_t size = 0;
    read.result = KESTREL_Library_GetLastError(&read.code, nullptr, &size);
    if (read.result != KESTREL_RETURN_CODE_SUCCESS) {
        return read;
    }
    std::vector<char> buffer(size, '\0');
    read.result = KESTREL_Library_GetLastError(&read.code, buffer.data(), &size);
    read.text.assign(buffer.data());
    return read;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { kestrel_testing_reset(); }
    void TearDown() override
    {
        // Closing comes before the reset, so the call counted here is wiped as well.
        KESTREL_Library_Close();
        kestrel_testing_reset();
    }
};

TEST_F(LibraryTest, InitializeAndCloseChangeTheInitializedFlag)
{
    KESTREL_FLAG flag = 7;
    ASSERT_EQ(KESTREL_Library_IsInitialized(&flag), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(flag, KESTREL_FLAG_FALSE);
    EXPECT_EQ(kestrel_c_is_initialized(), 0);

    ASSERT_EQ(KESTREL_InitializeLibrary(), KESTREL_RETURN_CODE_SUCCESS);
    // Initialising again succeeds and does not nest: the single close below is enough to make the
    // flag false.
    ASSERT_EQ(KESTREL_InitializeLibrary(), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_Library_IsInitialized(&flag), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_GT(flag, 0);
    EXPECT_EQ(kestrel_c_is_initialized(), 1);

    ASSERT_EQ(KESTREL_Library_Close(), KESTREL_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KESTREL_Library_IsInitialized(&flag), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(flag, KESTREL_FLAG_FALSE);
    // The exit guard may close once more; that must not be reported as a failure.
    EXPECT_EQ(KESTREL_Library_Close(), KESTREL_RETURN_CODE_SUCCESS);
}

// Nothing has initialised the library here, so both the argument check and the last-error query
// have to work without it.
TEST_F(LibraryTest, NullOutPointerFailsWithInvalidArgumentAndSetsTheLastError)
{
    EXPECT_EQ(KESTREL_Library_IsInitialized(nullptr), KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    const LastErrorRead last = ReadLastError();
    ASSERT_EQ(last.result, KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(last.code, KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(last.text, "The argument 'initialized' is a null pointer.");
}

TEST_F(LibraryTest, AThreadWithoutAFailureReadsCodeZeroAndAnEmptyText)
{
    LastErrorRead last;
    size_t firstSize = 0;
    // The join comes before the checks, so last and firstSize are read after the thread has
    // finished and need no lock. The size of 1 is the NUL of the empty text.
    std::thread([&] {
        int32_t code = -1;
        KESTREL_Library_GetLastError(&code, nullptr, &firstSize);
        last = ReadLastError();
    }).join();
    EXPECT_EQ(firstSize, 1u);
    EXPECT_EQ(last.result, KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(last.code, 0);
    EXPECT_EQ(last.text, "");
}

// Every way of calling the last-error query, for a text and for an empty one.
TEST_F(LibraryTest, LastErrorQueryFollowsTheTwoCallProtocol)
{
    for (const std::string& text : {std::string("Device is gone."), std::string()}) {
        SCOPED_TRACE("text '" + text + "'");
        ASSERT_EQ(kestrel_testing_fail_once("KESTREL_Library_IsInitialized", KESTREL_RETURN_CODE_TIMEOUT, text.c_str()),
                  0);
        KESTREL_FLAG flag = 7;
        ASSERT_EQ(KESTREL_Library_IsInitialized(&flag), KESTREL_RETURN_CODE_TIMEOUT);
        EXPECT_EQ(flag, 7) << "a failed call writes no output";

        // "Device is gone." has 15 characters, so 16 bytes are needed; the empty text needs 1.
        const size_t needed = text.size() + 1;
        int32_t code = 0;
        size_t size = 0;
        ASSERT_EQ(KESTREL_Library_GetLastError(&code, nullptr, &size), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_EQ(code, KESTREL_RETURN_CODE_TIMEOUT);
        EXPECT_EQ(size, needed);

        // The empty text is left out because one byte less than its need is no buffer at all.
        // data() of an empty vector may be null, which would turn the call into a plain size
        // query.
        if (needed > 1) {
            // Too small: nothing at all is written, and the last error survives the attempt.
            std::vector<char> small(needed - 1, 'x');
            code = 99;
            // The size passed in is left as it was on failure, so a caller learns the needed size
            // from a query with a null text and not from this error.
            size = small.size();
            EXPECT_EQ(KESTREL_Library_GetLastError(&code, small.data(), &size), KESTREL_RETURN_CODE_BUFFER_TOO_SMALL);
            EXPECT_EQ(code, 99);
            EXPECT_EQ(size, needed - 1);
            EXPECT_EQ(std::string(small.begin(), small.end()), std::string(needed - 1, 'x'));
        }

        std::vector<char> exact(needed, 'x');
        code = 0;
        size = exact.size();
        ASSERT_EQ(KESTREL_Library_GetLastError(&code, exact.data(), &size), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_EQ(code, KESTREL_RETURN_CODE_TIMEOUT);
        EXPECT_EQ(size, needed);
        // Comparing needed bytes includes the NUL, which building a string from the bare pointer
        // would drop.
        EXPECT_EQ(std::string(exact.data(), needed), text + '\0');

        std::vector<char> large(needed + 8, 'x');
        size = large.size();
        ASSERT_EQ(KESTREL_Library_GetLastError(&code, large.data(), &size), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_EQ(size, needed);
        EXPECT_EQ(std::string(large.data()), text);
        EXPECT_EQ(large[needed], 'x') << "nothing is written past the text";

        // The code and the size pointer are both required; the text is the one that may be null.
        EXPECT_EQ(KESTREL_Library_GetLastError(nullptr, nullptr, &size), KESTREL_RETURN_CODE_INVALID_ARGUMENT);
        EXPECT_EQ(KESTREL_Library_GetLastError(&code, nullptr, nullptr), KESTREL_RETURN_CODE_INVALID_ARGUMENT);
        const LastErrorRead last = ReadLastError();
        EXPECT_EQ(last.code, KESTREL_RETURN_CODE_TIMEOUT) << "a failed query never replaces the last error";
        EXPECT_EQ(last.text, text);
    }
}

TEST_F(LibraryTest, InjectedFailureFiresOnceAndCallsAreCountedPerFunction)
{
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_Library_IsInitialized", KESTREL_RETURN_CODE_NOT_FOUND, "gone"), 0);
    KESTREL_FLAG flag = 0;
    EXPECT_EQ(KESTREL_Library_IsInitialized(&flag), KESTREL_RETURN_CODE_NOT_FOUND);
    EXPECT_EQ(KESTREL_Library_IsInitialized(&flag), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(KESTREL_InitializeLibrary(), KESTREL_RETURN_CODE_SUCCESS);

    // The call that failed by injection is counted like the one that succeeded, which makes two.
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_Library_IsInitialized"), 2u);
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_InitializeLibrary"), 1u);
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_Library_Close"), 0u);

    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_InitializeLibrary", KESTREL_RETURN_CODE_ERROR, "armed"), 0);
    kestrel_testing_reset();
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_Library_IsInitialized"), 0u);
    EXPECT_EQ(KESTREL_InitializeLibrary(), KESTREL_RETURN_CODE_SUCCESS) << "reset disarms pending failures";

    // Arming is refused for a success code, which is no failure, for a name that is not a function
    // of the library, and for a null name.
    EXPECT_EQ(kestrel_testing_fail_once("KESTREL_Library_IsInitialized", KESTREL_RETURN_CODE_SUCCESS, "x"), -1);
    EXPECT_EQ(kestrel_testing_fail_once("NotOurs", KESTREL_RETURN_CODE_ERROR, "x"), -1);
    EXPECT_EQ(kestrel_testing_fail_once(nullptr, KESTREL_RETURN_CODE_ERROR, "x"), -1);
}

// A failing query must not record its own failure, or the error the caller wanted to read would be
// lost. The injection is used up by the first query, so ReadLastError gets through to the earlier
// failure.
TEST_F(LibraryTest, InjectedFailureOfTheQueryKeepsTheLastError)
{
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_Library_IsInitialized", KESTREL_RETURN_CODE_ABORTED, "stopped"), 0);
    KESTREL_FLAG flag = 0;
    ASSERT_EQ(KESTREL_Library_IsInitialized(&flag), KESTREL_RETURN_CODE_ABORTED);
    ASSERT_EQ(kestrel_testing_fail_once("KESTREL_Library_GetLastError", KESTREL_RETURN_CODE_ERROR, "query broken"), 0);
    int32_t code = 0;
    size_t size = 0;
    EXPECT_EQ(KESTREL_Library_GetLastError(&code, nullptr, &size), KESTREL_RETURN_CODE_ERROR);
    EXPECT_EQ(size, 0u);
    const LastErrorRead last = ReadLastError();
    EXPECT_EQ(last.code, KESTREL_RETURN_CODE_ABORTED);
    EXPECT_EQ(last.text, "stopped");
}

TEST_F(LibraryTest, ScriptedAnswersAreUsedInOrderAndQueriesRecorded)
{
    const char bytes[] = {'a', '\0', 'b'};
    // Scripted answers need not be consistent. This one gives a size of 3 but no text, and the
    // next claims 99 while it carries 3 bytes; both sizes are handed to the caller as they stand.
    const kestrel_testing_last_error_answer first{KESTREL_RETURN_CODE_SUCCESS, 17, 3, nullptr, 0};
    const kestrel_testing_last_error_answer second{KESTREL_RETURN_CODE_SUCCESS, -1, 99, bytes, sizeof bytes};
    ASSERT_EQ(kestrel_testing_script_last_error(&first), 0);
    ASSERT_EQ(kestrel_testing_script_last_error(&second), 0);

    int32_t code = 0;
    size_t size = 0;
    ASSERT_EQ(KESTREL_Library_GetLastError(&code, nullptr, &size), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(code, 17);
    EXPECT_EQ(size, 3u);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    size = 2;
    ASSERT_EQ(KESTREL_Library_GetLastError(&code, buffer, &size), KESTREL_RETURN_CODE_SUCCESS);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(size, 99u);
    // The caller offered 2 bytes, so of a, NUL and b the first two arrive and the rest of the
    // buffer keeps its x. The explicit length 4 keeps the expected string from ending at the NUL.
    EXPECT_EQ(std::string(buffer, 4), std::string("a\0xx", 4)) << "never more than the caller's size";

    // The script is used up: the real last error answers again. A fresh thread has none,
    // whatever earlier tests in this process left on this one.
    std::thread([] {
        int32_t freshCode = 0;
        size_t freshSize = 0;
        ASSERT_EQ(KESTREL_Library_GetLastError(&freshCode, nullptr, &freshSize), KESTREL_RETURN_CODE_SUCCESS);
        EXPECT_EQ(freshSize, 1u);
    }).join();

    // Two scripted queries and the one of the other thread make three, so the record spans threads
    // and includes answers that were not scripted. Indexes start at 0, which makes 3 the first one
    // refused.
    ASSERT_EQ(kestrel_testing_last_error_query_count(), 3u);
    kestrel_testing_last_error_query query{};
    ASSERT_EQ(kestrel_testing_last_error_query_at(0, &query), 0);
    EXPECT_GT(query.text_was_null, 0);
    EXPECT_EQ(query.size_in, 0u);
    ASSERT_EQ(kestrel_testing_last_error_query_at(1, &query), 0);
    EXPECT_EQ(query.text_was_null, 0);
    // Records the size the caller passed in, 2, and not the 99 written back over it.
    EXPECT_EQ(query.size_in, 2u);
    EXPECT_EQ(kestrel_testing_last_error_query_at(3, &query), -1);
    EXPECT_EQ(kestrel_testing_script_last_error(nullptr), -1);
}

}  // namespace
