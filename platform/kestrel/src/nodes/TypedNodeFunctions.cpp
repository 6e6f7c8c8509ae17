// Functions of the nine typed node kinds. A typed handle exists only for a node of its
// type (the casts check it), so the type needs no second check here.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "EngineEnums.h"
#include "NodeCall.h"

using kestrel::lib::CallSite;
using kestrel::lib::Fail;
using kestrel::lib::GetFromNode;
using kestrel::lib::NodeContext;
using kestrel::lib::OnNode;
using kestrel::lib::StringFromNode;

namespace {

// Shared by all the ToNode functions below. The result is made from the node map and the node's
// index rather than from the typed handle, so each kind comes back to the same generic handle. The
// out-pointer is written only on success.
template <class Typed>
KESTREL_RETURN_CODE ToNode(CallSite& site, Typed typed, KESTREL_NODE* generic) noexcept
{
    return OnNode(site, typed, [&](NodeContext& c) -> KESTREL_RETURN_CODE {
        if (auto code = kestrel::lib::RequirePointer(generic, "generic")) {
            return code;
        }
        *generic = kestrel::lib::HandleOfNode(c.object, c.index);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

// body(NodeContext&) for functions that only act.
template <class Typed, class Body>
KESTREL_RETURN_CODE Act(CallSite& site, Typed typed, Body&& body) noexcept
{
    // body returns nothing, so coming back from it counts as success and an engine failure has to
    // leave it as an exception. Act is noexcept: OnNode must turn that exception into a return
    // code, because one that got out would end the process.
    return OnNode(site, typed, [&](NodeContext& c) -> KESTREL_RETURN_CODE {
        body(c);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

}  // namespace

extern "C" {

// ---- Integer ------------------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_GetMinimum(KESTREL_INTEGER_NODE node, int64_t* minimum)
{
    KESTREL_NODE_SITE();
    // The pattern of the getters: the lambda only asks the engine, while GetFromNode receives the
    // out-pointer and its name. Nothing is remembered here between calls, which matters because a
    // GenApi limit may depend on other nodes and move when they change.
    return GetFromNode(site, node, minimum, "minimum", [](NodeContext& c) { return c.map.IntegerMin(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_GetMaximum(KESTREL_INTEGER_NODE node, int64_t* maximum)
{
    KESTREL_NODE_SITE();
    // Read separately from the minimum. Another thread may change the node map between the two
    // calls, so a pair of limits is consistent only if the caller prevents that.
    return GetFromNode(site, node, maximum, "maximum", [](NodeContext& c) { return c.map.IntegerMax(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_GetIncrement(KESTREL_INTEGER_NODE node, int64_t* increment)
{
    KESTREL_NODE_SITE();
    // In GenApi the steps count from the minimum, not from 0: with minimum 10 and increment 4 the
    // values are 10, 14, 18 and so on.
    return GetFromNode(site, node, increment, "increment", [](NodeContext& c) { return c.map.IntegerInc(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_GetIncrementType(KESTREL_INTEGER_NODE node, int32_t* type)
{
    KESTREL_NODE_SITE();
    // The engine's enumerator goes out as its plain number, without a mapping table. Renumbering
    // the engine's enumeration would therefore change what callers of the C interface receive. The
    // same holds for the other getters that cast to int32_t.
    return GetFromNode(site, node, type, "type",
                       [](NodeContext& c) { return static_cast<int32_t>(c.map.GetIncrementType(c.index)); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_GetUnit(KESTREL_INTEGER_NODE node, char* text,
                                                                     size_t* size)
{
    KESTREL_NODE_SITE();
    // Integer and float nodes use the same engine call for the unit; the node index alone says
    // which node is meant.
    return StringFromNode(site, node, text, size, [](NodeContext& c) { return c.map.UnitView(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_GetRepresentation(KESTREL_INTEGER_NODE node,
                                                                               int32_t* representation)
{
    KESTREL_NODE_SITE();
    // A hint for showing the value, such as decimal or hexadecimal; it does not alter the number
    // that GetValue delivers.
    return GetFromNode(site, node, representation, "representation",
                       [](NodeContext& c) { return static_cast<int32_t>(c.map.GetRepresentation(c.index)); });
}

// The cache-use policy is accepted and not used: the engine decides from the node's
// caching mode what it may answer without reading the device.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_GetValue(KESTREL_INTEGER_NODE node, int32_t cache_policy,
                                                                      int64_t* value)
{
    KESTREL_NODE_SITE();
    // No check is made on the policy, so even a number that names no policy is accepted. This is
    // so in each function that takes one.
    static_cast<void>(cache_policy);
    return GetFromNode(site, node, value, "value", [](NodeContext& c) { return c.map.GetInteger(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_SetValue(KESTREL_INTEGER_NODE node, int64_t value)
{
    KESTREL_NODE_SITE();
    // The value goes to the engine as given. Minimum, maximum and increment are not compared here,
    // so a refusal can come only from SetInteger.
    return Act(site, node, [&](NodeContext& c) { c.map.SetInteger(c.index, value); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_IntegerNode_ToNode(KESTREL_INTEGER_NODE node, KESTREL_NODE* generic)
{
    KESTREL_NODE_SITE();
    return ToNode(site, node, generic);
}

// ---- Boolean ------------------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_BooleanNode_GetValue(KESTREL_BOOLEAN_NODE node, int32_t cache_policy,
                                                                      KESTREL_FLAG* value)
{
    KESTREL_NODE_SITE();
    static_cast<void>(cache_policy);
    return GetFromNode(site, node, value, "value", [](NodeContext& c) {
        // Turns the engine's bool into the interface's own constants, so callers see just these
        // two values.
        return c.map.GetBoolean(c.index) ? KESTREL_FLAG_TRUE : KESTREL_FLAG_FALSE;
    });
}

// Any flag above 0 is true, as everywhere in the interface.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_BooleanNode_SetValue(KESTREL_BOOLEAN_NODE node, KESTREL_FLAG value)
{
    KESTREL_NODE_SITE();
    // The comparison folds the flag into a bool before the engine sees it: 1 and 5 both set true,
    // 0 sets false.
    return Act(site, node, [&](NodeContext& c) { c.map.SetBoolean(c.index, value > 0); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_BooleanNode_ToNode(KESTREL_BOOLEAN_NODE node, KESTREL_NODE* generic)
{
    KESTREL_NODE_SITE();
    return ToNode(site, node, generic);
}

// ---- Float --------------------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetMinimum(KESTREL_FLOAT_NODE node, double* minimum)
{
    KESTREL_NODE_SITE();
    // Floats have engine calls of their own for limits and values, while the increment type, unit
    // and representation use the calls shared with integers.
    return GetFromNode(site, node, minimum, "minimum", [](NodeContext& c) { return c.map.FloatMin(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetMaximum(KESTREL_FLOAT_NODE node, double* maximum)
{
    KESTREL_NODE_SITE();
    return GetFromNode(site, node, maximum, "maximum", [](NodeContext& c) { return c.map.FloatMax(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetIncrement(KESTREL_FLOAT_NODE node, double* increment)
{
    KESTREL_NODE_SITE();
    // A GenApi float need not have an increment. Ask KESTREL_FloatNode_GetIncrementType first to
    // learn whether a fixed step applies.
    return GetFromNode(site, node, increment, "increment", [](NodeContext& c) { return c.map.FloatInc(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetIncrementType(KESTREL_FLOAT_NODE node, int32_t* type)
{
    KESTREL_NODE_SITE();
    return GetFromNode(site, node, type, "type",
                       [](NodeContext& c) { return static_cast<int32_t>(c.map.GetIncrementType(c.index)); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetUnit(KESTREL_FLOAT_NODE node, char* text, size_t* size)
{
    KESTREL_NODE_SITE();
    return StringFromNode(site, node, text, size, [](NodeContext& c) { return c.map.UnitView(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetRepresentation(KESTREL_FLOAT_NODE node,
                                                                             int32_t* representation)
{
    KESTREL_NODE_SITE();
    return GetFromNode(site, node, representation, "representation",
                       [](NodeContext& c) { return static_cast<int32_t>(c.map.GetRepresentation(c.index)); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetDisplayNotation(KESTREL_FLOAT_NODE node,
                                                                              int32_t* notation)
{
    KESTREL_NODE_SITE();
    // Like the representation, this concerns only how the number is written as text. It is cast by
    // number, so the engine's enumeration must keep its numbering.
    return GetFromNode(site, node, notation, "notation",
                       [](NodeContext& c) { return static_cast<int32_t>(c.map.GetDisplayNotation(c.index)); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetDisplayPrecision(KESTREL_FLOAT_NODE node,
                                                                               int64_t* precision)
{
    KESTREL_NODE_SITE();
    // Already an integer in the engine and therefore not cast, unlike the notation. It does not
    // round the value that GetValue delivers.
    return GetFromNode(site, node, precision, "precision",
                       [](NodeContext& c) { return c.map.DisplayPrecision(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_GetValue(KESTREL_FLOAT_NODE node, int32_t cache_policy,
                                                                    double* value)
{
    KESTREL_NODE_SITE();
    static_cast<void>(cache_policy);
    return GetFromNode(site, node, value, "value", [](NodeContext& c) { return c.map.GetFloat(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_SetValue(KESTREL_FLOAT_NODE node, double value)
{
    KESTREL_NODE_SITE();
    // Passed on without a look at the limits, and without a test for NaN or infinity: what becomes
    // of such values is decided in SetFloat.
    return Act(site, node, [&](NodeContext& c) { c.map.SetFloat(c.index, value); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_FloatNode_ToNode(KESTREL_FLOAT_NODE node, KESTREL_NODE* generic)
{
    KESTREL_NODE_SITE();
    return ToNode(site, node, generic);
}

// ---- String -------------------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_StringNode_GetMaximumLength(KESTREL_STRING_NODE node, int64_t* length)
{
    KESTREL_NODE_SITE();
    // KESTREL_StringNode_SetValue does not compare its text with this limit; it leaves that to the
    // engine.
    return GetFromNode(site, node, length, "length", [](NodeContext& c) { return c.map.StringMaxLength(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_StringNode_GetValue(KESTREL_STRING_NODE node, int32_t cache_policy,
                                                                     char* text, size_t* size)
{
    KESTREL_NODE_SITE();
    static_cast<void>(cache_policy);
    // Each call asks the engine again, so a size learned from one call need not fit the text of
    // the next if the value changed in between.
    return StringFromNode(site, node, text, size, [](NodeContext& c) { return c.map.GetString(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_StringNode_SetValue(KESTREL_STRING_NODE node, const char* text,
                                                                     size_t length)
{
    KESTREL_NODE_SITE();
    // Uses OnNode rather than Act because reading the text can fail with a return code of its own,
    // which Act has no way to pass on.
    return OnNode(site, node, [&](NodeContext& c) -> KESTREL_RETURN_CODE {
        std::string_view value;
        if (auto code = kestrel::lib::ReadString(text, length, "text", value)) {
            return code;
        }
        // The engine gets a string of its own, so it does not depend on the caller's buffer after
        // this call.
        c.map.SetString(c.index, std::string(value));
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_StringNode_ToNode(KESTREL_STRING_NODE node, KESTREL_NODE* generic)
{
    KESTREL_NODE_SITE();
    return ToNode(site, node, generic);
}

// ---- Command ------------------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CommandNode_Execute(KESTREL_COMMAND_NODE node)
{
    KESTREL_NODE_SITE();
    // Success means that the engine carried out the call, not that the device has finished the
    // command. KESTREL_CommandNode_WaitUntilDone waits for that.
    return Act(site, node, [](NodeContext& c) { c.map.Execute(c.index); });
}

// Polls the device's done state without holding the node-map lock between reads. A close
// of the library ends even a wait without limit.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CommandNode_WaitUntilDone(KESTREL_COMMAND_NODE node,
                                                                           uint64_t timeout_ms)
{
    KESTREL_NODE_SITE();
    return OnNode(site, node, [&](NodeContext& c) -> KESTREL_RETURN_CODE {
        using Clock = std::chrono::steady_clock;
        // The steady clock is not moved by changes of the system time, which could otherwise cut
        // the wait short or stretch it.
        const auto start = Clock::now();
        // Starts short so that quick commands are noticed soon, then doubles after each sleep:
        // 200, 400, 800, 1600, 3200 and 6400 microseconds, then 10 ms from there on.
        auto pause = std::chrono::microseconds(200);
        for (;;) {
            // Asked before the time limit is looked at. A timeout of 0 thus still polls once, and
            // a command that finishes during the last sleep is reported as done rather than timed
            // out.
            if (c.map.IsDone(c.index)) {
                return KESTREL_RETURN_CODE_SUCCESS;
            }
            // Cut down to whole milliseconds, so the wait never ends early: after 4.9 ms this is
            // 4, and a timeout of 5 has not passed yet.
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            // KESTREL_INFINITE must be tested by itself, as it marks a wait without limit and is
            // not a number of milliseconds to compare with.
            if (timeout_ms != KESTREL_INFINITE && static_cast<uint64_t>(waited.count()) >= timeout_ms) {
                return Fail(KESTREL_RETURN_CODE_TIMEOUT, "The command '", c.map.Name(c.index),
                            "' was not done within " + std::to_string(timeout_ms) + " ms.");
            }
            // Looked at once per round, after the done state and the time limit, so a command
            // already done still succeeds while the library closes. With pauses of at most 10 ms,
            // a close is noticed soon even in a long wait.
            if (!kestrel::lib::IsInitialized()) {
                return Fail(KESTREL_RETURN_CODE_ABORTED, "The library was closed while waiting for the command '",
                            c.map.Name(c.index), "'.");
            }
            // A copy, so that shortening this one sleep does not disturb the doubling of pause.
            auto sleep = pause;
            if (timeout_ms != KESTREL_INFINITE) {
                // Keeps the sleep from running far past the limit. With a timeout of 5 ms and 3 ms
                // waited, 2 ms are left, so a pause of 3.2 ms is cut to 2 ms and the next round
                // makes the final poll.
                const auto left = std::chrono::milliseconds(timeout_ms) - waited;
                sleep = std::min<std::chrono::microseconds>(
                    sleep, std::max<std::chrono::microseconds>(left, std::chrono::microseconds(50)));
            }
            std::this_thread::sleep_for(sleep);
            // The cap bounds both the delay in noticing a finished command and the delay in
            // noticing a close.
            pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
        }
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CommandNode_ToNode(KESTREL_COMMAND_NODE node, KESTREL_NODE* generic)
{
    KESTREL_NODE_SITE();
    return ToNode(site, node, generic);
}

// ---- Register -----------------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_RegisterNode_GetAddress(KESTREL_REGISTER_NODE node, uint64_t* address)
{
    KESTREL_NODE_SITE();
    // Asked anew with each call, since a GenApi register address may be computed from other nodes,
    // for instance from a selector.
    return GetFromNode(site, node, address, "address", [](NodeContext& c) { return c.map.RegisterAddress(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_RegisterNode_GetLength(KESTREL_REGISTER_NODE node, uint64_t* length)
{
    KESTREL_NODE_SITE();
    // The length in bytes. Read and Write below take a length from the caller and do not compare
    // it with this one themselves.
    return GetFromNode(site, node, length, "length", [](NodeContext& c) { return c.map.RegisterLength(c.index); });
}

// The engine reads into a buffer of its own: on failure the caller's bytes stay untouched.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_RegisterNode_Read(KESTREL_REGISTER_NODE node, int32_t cache_policy,
                                                                   void* data, size_t length)
{
    KESTREL_NODE_SITE();
    static_cast<void>(cache_policy);
    return OnNode(site, node, [&](NodeContext& c) -> KESTREL_RETURN_CODE {
        // Comes before the pointer check, so a null pointer is fine when there is nothing to read.
        // The engine is not called at all then.
        if (length == 0) {
            return KESTREL_RETURN_CODE_SUCCESS;
        }
        if (auto code = kestrel::lib::RequirePointer(data, "data")) {
            return code;
        }
        std::vector<uint8_t> bytes(length);
        // No result is looked at, so a failure has to arrive as an exception, which skips the copy
        // below. Whether the length suits the register is left to this call.
        c.map.ReadRegister(c.index, bytes.data(), bytes.size());
        std::memcpy(data, bytes.data(), bytes.size());
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_RegisterNode_Write(KESTREL_REGISTER_NODE node, const void* data,
                                                                    size_t length)
{
    KESTREL_NODE_SITE();
    return OnNode(site, node, [&](NodeContext& c) -> KESTREL_RETURN_CODE {
        // Writing nothing succeeds without reaching the engine, so this success does not show that
        // the register can be written.
        if (length == 0) {
            return KESTREL_RETURN_CODE_SUCCESS;
        }
        if (auto code = kestrel::lib::RequirePointer(data, "data")) {
            return code;
        }
        // Unlike Read there is no buffer in between: the engine takes the bytes straight from the
        // caller, who must keep them valid and unchanged until the call returns.
        c.map.WriteRegister(c.index, data, length);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_RegisterNode_ToNode(KESTREL_REGISTER_NODE node, KESTREL_NODE* generic)
{
    KESTREL_NODE_SITE();
    return ToNode(site, node, generic);
}

// ---- Category -----------------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CategoryNode_GetNumSubNodes(KESTREL_CATEGORY_NODE node,
                                                                             uint64_t* count)
{
    KESTREL_NODE_SITE();
    // Valid indices for KESTREL_CategoryNode_GetSubNode run from 0 to one below this count.
    return GetFromNode(site, node, count, "count",
                       [](NodeContext& c) { return c.map.CategoryFeatures(c.index).size(); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CategoryNode_GetSubNode(KESTREL_CATEGORY_NODE node, uint64_t index,
                                                                         KESTREL_NODE* sub_node)
{
    KESTREL_NODE_SITE();
    return OnNode(site, node, [&](NodeContext& c) {
        // Neither the index nor sub_node is checked here; both go to ListElement, whose return
        // code becomes the result. Sub-nodes can be of different kinds, so the handle is a generic
        // one, while KESTREL_EnumerationNode_GetEntry can give a typed handle.
        return kestrel::lib::ListElement(c, c.map.CategoryFeatures(c.index), index, sub_node);
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CategoryNode_ToNode(KESTREL_CATEGORY_NODE node, KESTREL_NODE* generic)
{
    KESTREL_NODE_SITE();
    return ToNode(site, node, generic);
}

// ---- Enumeration --------------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationNode_GetNumEntries(KESTREL_ENUMERATION_NODE node,
                                                                               uint64_t* count)
{
    KESTREL_NODE_SITE();
    // Counts the entries in the engine's list, the same list that GetEntry indexes and
    // SetCurrentEntry searches.
    return GetFromNode(site, node, count, "count", [](NodeContext& c) { return c.map.Entries(c.index).size(); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationNode_GetEntry(KESTREL_ENUMERATION_NODE node, uint64_t index,
                                                                          KESTREL_ENUMERATION_ENTRY_NODE* entry)
{
    KESTREL_NODE_SITE();
    return OnNode(site, node, [&](NodeContext& c) -> KESTREL_RETURN_CODE {
        // Comes before the range check, so a call with both a null pointer and a bad index reports
        // the pointer.
        if (auto code = kestrel::lib::RequirePointer(entry, "entry")) {
            return code;
        }
        const auto& entries = c.map.Entries(c.index);
        // Compared while the index still has 64 bits. Narrowing it to size_t first would, where
        // size_t has 32 bits, turn 4294967297 into 1 and pick a wrong entry. With 3 entries, 0 to
        // 2 pass and 3 is refused.
        if (index >= entries.size()) {
            return Fail(KESTREL_RETURN_CODE_OUT_OF_RANGE, "The entry index ", std::to_string(index),
                        " is not below the entry count " + std::to_string(entries.size()) + ".");
        }
        *entry =
            kestrel::lib::HandleOfNode<KESTREL_ENUMERATION_ENTRY_NODE>(c.object, entries[static_cast<size_t>(index)]);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

// NOT_AVAILABLE when the device's value matches none of the entries.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationNode_GetCurrentEntry(KESTREL_ENUMERATION_NODE node,
                                                                                 int32_t cache_policy,
                                                                                 KESTREL_ENUMERATION_ENTRY_NODE* entry)
{
    KESTREL_NODE_SITE();
    static_cast<void>(cache_policy);
    return OnNode(site, node, [&](NodeContext& c) -> KESTREL_RETURN_CODE {
        if (auto code = kestrel::lib::RequirePointer(entry, "entry")) {
            return code;
        }
        const auto current = c.map.CurrentEntry(c.index);
        // A device register can hold a number the description does not list. The out-pointer is
        // left as it was in that case.
        if (!current) {
            return Fail(KESTREL_RETURN_CODE_NOT_AVAILABLE, "The value of '", c.map.Name(c.index),
                        "' matches none of its entries.");
        }
        *entry = kestrel::lib::HandleOfNode<KESTREL_ENUMERATION_ENTRY_NODE>(c.object, *current);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationNode_SetCurrentEntry(KESTREL_ENUMERATION_NODE node,
                                                                                 KESTREL_ENUMERATION_ENTRY_NODE entry)
{
    KESTREL_NODE_SITE();
    return OnNode(site, node, [&](NodeContext& c) -> KESTREL_RETURN_CODE {
        std::shared_ptr<kestrel::lib::NodeObject> chosen;
        // The entry is a second handle with its own way to fail, which is why OnNode is used here
        // and not Act.
        if (auto code = kestrel::lib::Resolve(entry, chosen)) {
            return code;
        }
        const auto& entries = c.map.Entries(c.index);
        // An index means something only within its own node map: index 12 of another map could by
        // chance equal an entry here. So the maps are compared first, and the search then turns
        // away nodes of this map that belong to another enumeration. An entry whose node map is
        // gone gives a null map and is refused too.
        if (chosen->Map().get() != &c.object ||
            std::find(entries.begin(), entries.end(), chosen->Index()) == entries.end()) {
            return Fail(KESTREL_RETURN_CODE_INVALID_ARGUMENT, "The given entry is not an entry of '",
                        c.map.Name(c.index), "'.");
        }
        // Only the index is handed over, which is sound because the check above tied it to this
        // node map.
        c.map.SetCurrentEntry(c.index, chosen->Index());
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationNode_SetCurrentEntryByValue(KESTREL_ENUMERATION_NODE node,
                                                                                        int64_t value)
{
    KESTREL_NODE_SITE();
    // Takes the entry's integer value, not its position in the list. There is no search here; a
    // value that fits no entry is for the engine to judge.
    return Act(site, node, [&](NodeContext& c) { c.map.SetEntryByValue(c.index, value); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationNode_SetCurrentEntryBySymbolicValue(
    KESTREL_ENUMERATION_NODE node, const char* symbolic, size_t length)
{
    KESTREL_NODE_SITE();
    return OnNode(site, node, [&](NodeContext& c) -> KESTREL_RETURN_CODE {
        std::string_view value;
        // The text comes with an explicit length and is turned into a view. If that fails, the
        // enumeration is not touched.
        if (auto code = kestrel::lib::ReadString(symbolic, length, "symbolic", value)) {
            return code;
        }
        // Passes the view without a copy, unlike KESTREL_StringNode_SetValue; the caller's text
        // has to stay valid during the call.
        c.map.SetEntryBySymbolic(c.index, value);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationNode_ToNode(KESTREL_ENUMERATION_NODE node,
                                                                        KESTREL_NODE* generic)
{
    KESTREL_NODE_SITE();
    return ToNode(site, node, generic);
}

// ---- Enumeration entry --------------------------------------------------------------

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE
KESTREL_EnumerationEntryNode_GetSymbolicValue(KESTREL_ENUMERATION_ENTRY_NODE entry, char* text, size_t* size)
{
    KESTREL_NODE_SITE();
    // An entry is a node itself, so c.index is the entry's own node index and not its position
    // within the enumeration.
    return StringFromNode(site, entry, text, size, [](NodeContext& c) { return c.map.EntrySymbolicView(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationEntryNode_GetValue(KESTREL_ENUMERATION_ENTRY_NODE entry,
                                                                               int64_t* value)
{
    KESTREL_NODE_SITE();
    // The integer that belongs to the entry, as KESTREL_EnumerationNode_SetCurrentEntryByValue
    // takes it. It need not match the index used with GetEntry: an entry at index 0 may have the
    // value 16.
    return GetFromNode(site, entry, value, "value", [](NodeContext& c) { return c.map.EntryValue(c.index); });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_EnumerationEntryNode_ToNode(KESTREL_ENUMERATION_ENTRY_NODE entry,
                                                                             KESTREL_NODE* generic)
{
    KESTREL_NODE_SITE();
    // Gives the entry as a generic node, not the enumeration it belongs to.
    return ToNode(site, entry, generic);
}

}  // extern "C"
