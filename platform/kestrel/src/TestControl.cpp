/*
 * Lets a test script what last-error queries answer and see which queries were made. Scripted
 * answers wait in a queue that the C functions fill and AnswerLastErrorQuery empties, one per
 * query, oldest first, while the queries themselves are logged for reading back. Both lists share
 * one process-wide state under one mutex. Forced failures and call counts live in the CallSite of
 * the named function instead, so a full reset clears both places.
 */
#include "TestControl.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "CallSite.h"
#include "kestrel/kestrel_testing.h"

namespace kestrel::lib::testing {
namespace {

// Bounds the log: once 4096 queries are held, later ones are still answered but not recorded until
// a reset.
constexpr size_t kMaxRecordedQueries = 4096;

struct Answer {
    KESTREL_RETURN_CODE result;
    int32_t code;
    size_t size;
    std::string bytes;
};

struct State {
    std::mutex mutex;
    std::deque<Answer> answers;
    std::vector<kestrel_testing_last_error_query> queries;
};

State& TheState()
{
    static State* state = new State;  // outlives other static destructors
    return *state;
}

}  // namespace

// An empty result means nothing was scripted. The query is logged before that is known, so
// unscripted ones count too.
std::optional<KESTREL_RETURN_CODE> AnswerLastErrorQuery(int32_t* code, char* text, size_t* size) noexcept
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.queries.size() < kMaxRecordedQueries) {
        try {
            state.queries.push_back({static_cast<KESTREL_FLAG>(text == nullptr ? 1 : 0), size != nullptr ? *size : 0});
        } catch (...) {
            // A lost record only makes a test fail; the query itself still answers.
        }
    }
    if (state.answers.empty()) {
        return std::nullopt;
    }
    Answer answer = std::move(state.answers.front());
    state.answers.pop_front();
    // A scripted failure uses up its answer and leaves code, text and size untouched.
    if (answer.result != KESTREL_RETURN_CODE_SUCCESS) {
        return answer.result;
    }
    // Must come before *size is overwritten, as it still holds the caller's capacity: 10 scripted
    // bytes into a capacity of 4 copy 4. The size reported is the scripted one, whatever was
    // copied.
    if (text != nullptr && size != nullptr) {
        std::memcpy(text, answer.bytes.data(), std::min(answer.bytes.size(), *size));
    }
    if (code != nullptr) {
        *code = answer.code;
    }
    if (size != nullptr) {
        *size = answer.size;
    }
    return KESTREL_RETURN_CODE_SUCCESS;
}

void Reset() noexcept
{
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.answers.clear();
    state.queries.clear();
}

}  // namespace kestrel::lib::testing

namespace {

// A name shorter than the 8-character prefix, such as KEST, compares unequal. Null is ruled out
// first, as no string_view can be built from it.
bool IsOurFunctionName(const char* function)
{
    return function != nullptr && std::string_view(function).substr(0, 8) == "KESTREL_";
}

}  // namespace

extern "C" {

KESTREL_C_ABI_PREFIX void kestrel_testing_reset(void)
{
    kestrel::lib::CallSite::ResetAll();
    kestrel::lib::testing::Reset();
}

KESTREL_C_ABI_PREFIX int32_t kestrel_testing_fail_once(const char* function, KESTREL_RETURN_CODE code, const char* text)
{
    if (!IsOurFunctionName(function) || code == KESTREL_RETURN_CODE_SUCCESS) {
        return -1;
    }
    try {
        kestrel::lib::CallSite::Get(function).FailOnce(code, text != nullptr ? text : "");
    } catch (...) {
        return -1;
    }
    return 0;
}

KESTREL_C_ABI_PREFIX uint64_t kestrel_testing_call_count(const char* function)
{
    if (!IsOurFunctionName(function)) {
        return 0;
    }
    try {
        return kestrel::lib::CallSite::Get(function).Calls();
    } catch (...) {
        return 0;
    }
}

KESTREL_C_ABI_PREFIX int32_t kestrel_testing_script_last_error(const kestrel_testing_last_error_answer* answer)
{
    if (answer == nullptr || (answer->bytes == nullptr && answer->byte_count != 0)) {
        return -1;
    }
    using kestrel::lib::testing::Answer;
    try {
        // Copied before the lock is taken, so the caller's bytes need not outlive the call. A zero
        // count skips the pointer, which may then be null.
        Answer copy{answer->result, answer->code, answer->size,
                    answer->byte_count != 0 ? std::string(answer->bytes, answer->byte_count) : std::string()};
        auto& state = kestrel::lib::testing::TheState();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.answers.push_back(std::move(copy));
    } catch (...) {
        return -1;
    }
    return 0;
}

KESTREL_C_ABI_PREFIX uint64_t kestrel_testing_last_error_query_count(void)
{
    auto& state = kestrel::lib::testing::TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.queries.size();
}

KESTREL_C_ABI_PREFIX int32_t kestrel_testing_last_error_query_at(uint64_t index,
                                                                 kestrel_testing_last_error_query* query)
{
    auto& state = kestrel::lib::testing::TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Index 0 is the oldest query since the reset; a refused call leaves *query unwritten.
    if (query == nullptr || index >= state.queries.size()) {
        return -1;
    }
    *query = state.queries[index];
    return 0;
}

}  // extern "C"
