/*
 * Tests how CallAndCheckReturnCode turns a failed call into an exception, using the testing
 * library to script what the last-error query answers and to count the queries. On failure the
 * helper is expected to ask twice, first for the size and then for the text, and to choose class
 * and message from the second answer; on success it must not ask at all. Answers have to be
 * scripted before the failing call and are used up in order. The last part swaps in fake register
 * and port functions that record their arguments in shared globals.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "kestrel/core/CallAndCheckReturnCode.h"
#include "kestrel/kestrel_testing.h"

namespace {

using namespace kestrel::core;

// A copy of what matters in an exception, so a test can compare it after the exception object is
// gone.
struct Thrown {
    std::type_index type;
    std::string text;
};

// Returns nothing when the call succeeds. Exceptions outside the binding's Exception family are
// not caught and reach the test.
template <class Call>
std::optional<Thrown> CheckedCall(Call&& call)
{
    try {
        CallAndCheckReturnCode(call);
    } catch (const Exception& e) {
        // typeid on a reference to a polymorphic object gives the class actually thrown, not
        // Exception, so the tests can tell the subclasses apart.
        return Thrown{typeid(e), e.what()};
    }
    return std::nullopt;
}

// The count starts again at kestrel_testing_reset, so it covers the current test, or the current
// row where a loop resets.
uint64_t LastErrorQueries()
{
    return kestrel_testing_call_count("KESTREL_Library_GetLastError");
}

// Queues the answer to one last-error query. `size` is what the query reports and `bytes` what it
// writes; they are separate so that a test can make them disagree. A normal failure needs two
// calls, one per query.
void Script(KESTREL_RETURN_CODE result, int32_t code, size_t size, const std::string& bytes = {})
{
    const kestrel_testing_last_error_answer answer{result, code, size, bytes.data(), bytes.size()};
    ASSERT_EQ(kestrel_testing_script_last_error(&answer), 0);
}

class CallAndCheckReturnCodeTest : public ::testing::Test {
protected:
    // Scripts and counters belong to the whole process, so they are cleared on both sides:
    // leftovers from before cannot disturb this test, and its own cannot reach the next.
    void SetUp() override { kestrel_testing_reset(); }
    void TearDown() override { kestrel_testing_reset(); }
};

// The class and the text follow the last error; the call itself returns 5 every time.
TEST_F(CallAndCheckReturnCodeTest, LastErrorCodeChoosesTheClassAndTheText)
{
    // In all rows but the one for 5 the returned code and the last error differ, which shows which
    // of them decides. With 13 the result must be TimeoutException although the call returned 5.
    // Codes without a name, 17 and -1, give empty parentheses and InternalErrorException.
    const struct {
        int32_t code;
        std::type_index type;
        const char* name;
    } rows[] = {
        {1, typeid(InternalErrorException), "KESTREL_RETURN_CODE_ERROR"},
        {2, typeid(NotInitializedException), "KESTREL_RETURN_CODE_NOT_INITIALIZED"},
        {3, typeid(AbortedException), "KESTREL_RETURN_CODE_ABORTED"},
        {4, typeid(BadAccessException), "KESTREL_RETURN_CODE_BAD_ACCESS"},
        {5, typeid(BadAllocException), "KESTREL_RETURN_CODE_BAD_ALLOC"},
        {6, typeid(InternalErrorException), "KESTREL_RETURN_CODE_BUFFER_TOO_SMALL"},
        {7, typeid(InvalidAddressException), "KESTREL_RETURN_CODE_INVALID_ADDRESS"},
        {8, typeid(InvalidArgumentException), "KESTREL_RETURN_CODE_INVALID_ARGUMENT"},
        {9, typeid(InvalidCastException), "KESTREL_RETURN_CODE_INVALID_CAST"},
        {10, typeid(InvalidInstanceException), "KESTREL_RETURN_CODE_INVALID_HANDLE"},
        {11, typeid(NotFoundException), "KESTREL_RETURN_CODE_NOT_FOUND"},
        {12, typeid(OutOfRangeException), "KESTREL_RETURN_CODE_OUT_OF_RANGE"},
        {13, typeid(TimeoutException), "KESTREL_RETURN_CODE_TIMEOUT"},
        {14, typeid(NotAvailableException), "KESTREL_RETURN_CODE_NOT_AVAILABLE"},
        {15, typeid(NotImplementedException), "KESTREL_RETURN_CODE_NOT_IMPLEMENTED"},
        {16, typeid(CTILoadingException), "KESTREL_RETURN_CODE_CTI_LOADING_ERROR"},
        {17, typeid(InternalErrorException), ""},
        {-1, typeid(InternalErrorException), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const std::string description = "description of " + std::to_string(row.code);
        // Arms a single failure with this code and text; the call inside the closure below uses it
        // up.
        ASSERT_EQ(kestrel_testing_fail_once("KESTREL_Library_IsInitialized", row.code, description.c_str()), 0);
        KESTREL_FLAG flag = 0;
        const auto thrown = CheckedCall([&] {
            // The return value is dropped on purpose: the call is only there to set the last
            // error.
            KESTREL_Library_IsInitialized(&flag);
            return 5;
        });
        ASSERT_TRUE(thrown.has_value());
        // Compares exact classes, so a base class of the expected one would not pass.
        EXPECT_EQ(thrown->type, row.type);
        EXPECT_EQ(thrown->text, "Error-Code: " + std::to_string(row.code) + " (" + row.name +
                                    ") | Error-Description: " + description);
    }
}

// A failure must never pass as a success, whatever the last error says.
TEST_F(CallAndCheckReturnCodeTest, FailedCallWhoseLastErrorReadsZeroThrowsInternalError)
{
    // Filled in by the thread and read only after join, so the two never touch it at the same
    // time.
    std::optional<Thrown> thrown;
    // A fresh thread has never failed: its last error is code 0 with an empty text.
    std::thread([&] { thrown = CheckedCall([&] { return KESTREL_RETURN_CODE_ERROR; }); }).join();
    ASSERT_TRUE(thrown.has_value());
    EXPECT_EQ(thrown->type, typeid(InternalErrorException));
    EXPECT_EQ(thrown->text, "Error-Code: 0 (KESTREL_RETURN_CODE_SUCCESS) | Error-Description: ");

    // The first answer reports 6 bytes, the second delivers "stale" with its NUL, 5 + 1. The call
    // fails with NOT_FOUND while the last error says 0, so neither code names a usable class and
    // InternalErrorException is expected.
    Script(KESTREL_RETURN_CODE_SUCCESS, 0, 6);
    Script(KESTREL_RETURN_CODE_SUCCESS, 0, 6, std::string("stale", 6));
    thrown = CheckedCall([] { return KESTREL_RETURN_CODE_NOT_FOUND; });
    ASSERT_TRUE(thrown.has_value());
    EXPECT_EQ(thrown->type, typeid(InternalErrorException));
    EXPECT_EQ(thrown->text, "Error-Code: 0 (KESTREL_RETURN_CODE_SUCCESS) | Error-Description: stale");
}

TEST_F(CallAndCheckReturnCodeTest, OddLastErrorAnswers)
{
    struct Answer {
        // What the last-error query itself returns, as opposed to `code`, the error it reports.
        KESTREL_RETURN_CODE result;
        int32_t code;
        size_t size;
        std::string bytes;
    };
    const std::string queryFailed = "Could not query the last error!";
    // For the row without a NUL, the first answer says 3, so the buffer holds 3 bytes. The second
    // offers 8 bytes and claims a size of 100, yet only "xyz" may appear: the text is bounded by
    // the buffer, not by the later size.
    const struct {
        const char* name;
        std::vector<Answer> answers;
        std::string text;  // of an InternalErrorException when no class is named
        std::type_index type;
        uint64_t queries;
    } rows[] = {
        {"size 0: the second query gets no buffer",
         {{0, 13, 0, ""}, {0, 13, 0, ""}},
         "Error-Code: 13 (KESTREL_RETURN_CODE_TIMEOUT) | Error-Description: ",
         typeid(TimeoutException),
         2},
        {"a NUL inside ends the description",
         {{0, 11, 6, ""}, {0, 11, 6, std::string("ab\0cd", 6)}},
         "Error-Code: 11 (KESTREL_RETURN_CODE_NOT_FOUND) | Error-Description: ab",
         typeid(NotFoundException),
         2},
        {"no NUL: the whole buffer and nothing beyond it, whatever size the second query says",
         {{0, 4, 3, ""}, {0, 4, 100, "xyzEXTRA"}},
         "Error-Code: 4 (KESTREL_RETURN_CODE_BAD_ACCESS) | Error-Description: xyz",
         typeid(BadAccessException),
         2},
        {"the code of the second query counts",
         {{0, 4, 3, ""}, {0, 13, 3, std::string("ok", 3)}},
         "Error-Code: 13 (KESTREL_RETURN_CODE_TIMEOUT) | Error-Description: ok",
         typeid(TimeoutException),
         2},
        {"failing first query: no second query", {{1, 13, 5, ""}}, queryFailed, typeid(InternalErrorException), 1},
        {"failing second query", {{0, 13, 5, ""}, {15, 13, 5, "abcd"}}, queryFailed, typeid(InternalErrorException), 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Needed per row, since the query count and any unused answers would otherwise carry over
        // to the next one.
        kestrel_testing_reset();
        for (const Answer& answer : row.answers) {
            Script(answer.result, answer.code, answer.size, answer.bytes);
        }
        const auto thrown = CheckedCall([] { return KESTREL_RETURN_CODE_ERROR; });
        ASSERT_TRUE(thrown.has_value());
        EXPECT_EQ(thrown->type, row.type);
        EXPECT_EQ(thrown->text, row.text);
        EXPECT_EQ(LastErrorQueries(), row.queries);
        // Index 1 is the second query, which exists only in these rows. It must pass the size
        // reported by the first, and a null buffer exactly when that size was 0.
        if (row.queries == 2) {
            kestrel_testing_last_error_query second{};
            ASSERT_EQ(kestrel_testing_last_error_query_at(1, &second), 0);
            EXPECT_EQ(second.text_was_null > 0, row.answers[0].size == 0);
            EXPECT_EQ(second.size_in, row.answers[0].size);
        }
    }
}

TEST_F(CallAndCheckReturnCodeTest, ReportedSizeBeyondAnyVectorFailsWithTheAllocationError)
{
    // No vector can hold SIZE_MAX elements, so sizing the buffer throws std::length_error before
    // the second query. That is why one query is expected and one answer is enough.
    Script(KESTREL_RETURN_CODE_SUCCESS, 13, SIZE_MAX);
    EXPECT_THROW(CallAndCheckReturnCode([] { return KESTREL_RETURN_CODE_ERROR; }), std::length_error);
    EXPECT_EQ(LastErrorQueries(), 1u);
}

TEST_F(CallAndCheckReturnCodeTest, SuccessNeverQueriesTheLastError)
{
    // Starts at a value that is neither of the two flags, so reading FALSE afterwards proves that
    // the call wrote it.
    KESTREL_FLAG flag = -1;
    const std::function<int(KESTREL_FLAG*)> isInitialized = [](KESTREL_FLAG* out) {
        return KESTREL_Library_IsInitialized(out);
    };
    CallAndCheckReturnCode([&] { return isInitialized(&flag); });
    EXPECT_EQ(flag, KESTREL_FLAG_FALSE);
    EXPECT_EQ(kestrel_testing_call_count("KESTREL_Library_IsInitialized"), 1u);
    EXPECT_EQ(LastErrorQueries(), 0u);
}

TEST_F(CallAndCheckReturnCodeTest, WhatTheCallableThrowsPassesUnchangedWithoutAQuery)
{
    EXPECT_THROW(
        {
            try {
                // The return type is spelled out because a lambda that only throws would be
                // deduced as void, which gives no code to check.
                CallAndCheckReturnCode([]() -> int { throw std::runtime_error("mine"); });
            } catch (const Exception&) {
                FAIL() << "turned into an SDK exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "mine");
                // Rethrown so that the surrounding EXPECT_THROW sees the exception after its text
                // has been compared.
                throw;
            }
        },
        std::runtime_error);

    // Calling an empty std::function throws by itself, before any library function runs, so there
    // is no last error to ask for.
    const std::function<int(KESTREL_FLAG*)> empty;
    KESTREL_FLAG flag = 0;
    EXPECT_THROW(CallAndCheckReturnCode([&] { return empty(&flag); }), std::bad_function_call);
    EXPECT_EQ(LastErrorQueries(), 0u);
}

// The closure shapes of the binding: no argument, one out-value, buffer and size, and
// buffer information with a data type.
TEST_F(CallAndCheckReturnCodeTest, ClosureShapesDeliverTheirOutputs)
{
    // Has to come first: the flag read below is above zero only once the library is initialized.
    const std::function<int()> initialize = [] { return KESTREL_InitializeLibrary(); };
    CallAndCheckReturnCode([&] { return initialize(); });

    KESTREL_FLAG flag = 0;
    const std::function<int(KESTREL_FLAG*)> isInitialized = [](KESTREL_FLAG* out) {
        return KESTREL_Library_IsInitialized(out);
    };
    CallAndCheckReturnCode([&] { return isInitialized(&flag); });
    EXPECT_GT(flag, 0);

    const std::string value = "Continuous";
    // Behaves like a text getter: it always reports the size and writes only when given a buffer.
    // "Continuous" has 10 characters, so the size is 11 with the NUL.
    const std::function<int(char*, size_t*)> text = [&](char* buffer, size_t* size) {
        if (buffer != nullptr) {
            std::memcpy(buffer, value.c_str(), value.size() + 1);
        }
        *size = value.size() + 1;
        return 0;
    };
    size_t size = 0;
    CallAndCheckReturnCode([&] { return text(nullptr, &size); });
    std::vector<char> buffer(size, '\0');
    CallAndCheckReturnCode([&] { return text(buffer.data(), &size); });
    // Built from the pointer, the string ends at the NUL. Built from the whole buffer it would
    // have 11 characters and differ from `value`.
    EXPECT_EQ(std::string(buffer.data()), value);

    const std::function<int(int*, unsigned char*, size_t*)> info = [](int* type, unsigned char* data, size_t* size) {
        *type = KESTREL_INFO_DATA_TYPE_UINT16;
        if (data != nullptr) {
            data[0] = 1;
            data[1] = 0;
        }
        *size = 2;
        return 0;
    };
    int type = 0;
    std::vector<unsigned char> bytes;
    size = 0;
    CallAndCheckReturnCode([&] { return info(&type, nullptr, &size); });
    // Grows from 0 to the reported 2 bytes before data() is taken, so the second call gets real
    // storage to fill.
    bytes.resize(size);
    CallAndCheckReturnCode([&] { return info(&type, bytes.data(), &size); });
    EXPECT_EQ(type, KESTREL_INFO_DATA_TYPE_UINT16);
    EXPECT_EQ(bytes, (std::vector<unsigned char>{1, 0}));
    KESTREL_Library_Close();
}

// Stand-ins for the four byte-vector functions of the SDK.
struct DirectCall {
    // Untyped, so that register nodes and ports fit the same field.
    const void* handle = nullptr;
    uint64_t address = 0;
    // Stays -1 for the functions that take no cache policy.
    int32_t cachePolicy = -1;
    const void* data = nullptr;
    size_t size = 0;
};
DirectCall lastDirectCall;
// The code all four fakes return. The test sets it to choose between success and failure.
KESTREL_RETURN_CODE directResult = 0;

KESTREL_RETURN_CODE FakeRegisterWrite(KESTREL_REGISTER_NODE node, const void* data, size_t size)
{
    lastDirectCall = {node, 0, -1, data, size};
    return directResult;
}
KESTREL_RETURN_CODE FakeRegisterRead(KESTREL_REGISTER_NODE node, int32_t cachePolicy, void* data, size_t size)
{
    lastDirectCall = {node, 0, cachePolicy, data, size};
    // Data is written only on success, which lets the test see whether a failed read leaves the
    // caller's vector alone.
    if (directResult == 0) {
        std::memset(data, 0xAB, size);
    }
    return directResult;
}
KESTREL_RETURN_CODE FakePortRead(KESTREL_PORT port, uint64_t address, void* data, size_t size)
{
    lastDirectCall = {port, address, -1, data, size};
    if (directResult == 0) {
        // A different fill byte from the register read, so a call that reached the wrong fake
        // would show up in the data.
        std::memset(data, 0xCD, size);
    }
    return directResult;
}
KESTREL_RETURN_CODE FakePortWrite(KESTREL_PORT port, uint64_t address, const void* data, size_t size)
{
    lastDirectCall = {port, address, -1, data, size};
    return directResult;
}

TEST_F(CallAndCheckReturnCodeTest, DirectFormsPassTheVectorAndKeepItOnFailure)
{
    // Invented handle values. The fakes only store them for comparison and never follow the
    // pointers.
    const auto node = reinterpret_cast<KESTREL_REGISTER_NODE>(std::uintptr_t{0x1234});
    const auto port = reinterpret_cast<KESTREL_PORT>(std::uintptr_t{0x5678});
    directResult = 0;

    const std::vector<uint8_t> written{1, 2, 3};
    CallAndCheckReturnCode(&FakeRegisterWrite, node, written);
    EXPECT_EQ(lastDirectCall.handle, node);
    // Comparing addresses rather than contents shows that the vector's own storage is passed, not
    // a copy.
    EXPECT_EQ(lastDirectCall.data, written.data());
    EXPECT_EQ(lastDirectCall.size, 3u);

    // The vector's size sets how much is read: 4 elements ask for 4 bytes, and all of them must
    // come back overwritten.
    std::vector<uint8_t> read(4, 0);
    CallAndCheckReturnCode(&FakeRegisterRead, node, KESTREL_CACHE_POLICY_DEFAULT, read);
    EXPECT_EQ(lastDirectCall.cachePolicy, KESTREL_CACHE_POLICY_DEFAULT);
    EXPECT_EQ(read, std::vector<uint8_t>(4, 0xAB));

    CallAndCheckReturnCode(&FakePortWrite, port, 0x0014, written);
    EXPECT_EQ(lastDirectCall.handle, port);
    EXPECT_EQ(lastDirectCall.address, 0x0014u);

    std::vector<uint8_t> registers(4, 0);
    CallAndCheckReturnCode(&FakePortRead, port, 0x064C, registers);
    EXPECT_EQ(lastDirectCall.address, 0x064Cu);
    EXPECT_EQ(lastDirectCall.size, 4u);
    EXPECT_EQ(registers, std::vector<uint8_t>(4, 0xCD));
    EXPECT_EQ(LastErrorQueries(), 0u);

    // From here on the fakes fail. The two scripted answers report 5 bytes, "addr" and its NUL,
    // for the error text.
    directResult = KESTREL_RETURN_CODE_INVALID_ADDRESS;
    Script(KESTREL_RETURN_CODE_SUCCESS, KESTREL_RETURN_CODE_INVALID_ADDRESS, 5);
    Script(KESTREL_RETURN_CODE_SUCCESS, KESTREL_RETURN_CODE_INVALID_ADDRESS, 5, std::string("addr", 5));
    std::vector<uint8_t> kept{9, 8, 7, 6};
    try {
        CallAndCheckReturnCode(&FakePortRead, port, 0xFFFF0000, kept);
        // Does not leave the test, so the contents of `kept` are still checked if nothing was
        // thrown.
        ADD_FAILURE() << "nothing thrown";
    } catch (const InvalidAddressException& e) {
        EXPECT_STREQ(e.what(), "Error-Code: 7 (KESTREL_RETURN_CODE_INVALID_ADDRESS) | Error-Description: addr");
    }
    EXPECT_EQ(kept, (std::vector<uint8_t>{9, 8, 7, 6}));
}

}  // namespace
