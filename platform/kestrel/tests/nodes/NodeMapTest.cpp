// Node maps and nodes through the C interface, over the test camera on memory.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "GenicamCorpus.h"
#include "NodeTestCamera.h"

namespace kestrel_nodes_test {
namespace {

using Typed = NodeTestCamera;

// One write and the code it must return. Integers, floats and booleans travel in value and are
// cast back to their type; text is used by the string rows alone.
struct WriteCase {
    const char* name;
    enum Kind { Int, Flt, Str, Bool } kind;
    double value;
    const char* text;
    KESTREL_RETURN_CODE expected;
};

TEST_F(Typed, WritesAreCheckedAgainstRangeAndAccessAndFailuresChangeNothing)
{
    // The rows share one camera and build on each other. Width 512 succeeds first, which puts the
    // maximum of OffsetX at 2048 - 512 = 1536; so 1536 is accepted and 1552 is refused. Moving the
    // OffsetX rows ahead of the Width row would change what they must return.
    const WriteCase cases[] = {
        {"Width", WriteCase::Int, 512, nullptr, KESTREL_RETURN_CODE_SUCCESS},
        {"Width", WriteCase::Int, 4096, nullptr, KESTREL_RETURN_CODE_OUT_OF_RANGE},
        {"Width", WriteCase::Int, 8, nullptr, KESTREL_RETURN_CODE_OUT_OF_RANGE},
        {"OffsetX", WriteCase::Int, 1536, nullptr, KESTREL_RETURN_CODE_SUCCESS},
        {"OffsetX", WriteCase::Int, 1552, nullptr, KESTREL_RETURN_CODE_OUT_OF_RANGE},
        {"PayloadSize", WriteCase::Int, 1, nullptr, KESTREL_RETURN_CODE_BAD_ACCESS},
        {"ExposureTime", WriteCase::Flt, 1250.5, nullptr, KESTREL_RETURN_CODE_SUCCESS},
        {"ExposureTime", WriteCase::Flt, 5, nullptr, KESTREL_RETURN_CODE_OUT_OF_RANGE},
        {"DeviceTemperature", WriteCase::Flt, 20, nullptr, KESTREL_RETURN_CODE_BAD_ACCESS},
        {"ReverseX", WriteCase::Bool, 1, nullptr, KESTREL_RETURN_CODE_SUCCESS},
        {"DeviceUserID", WriteCase::Str, 0, "left camera", KESTREL_RETURN_CODE_SUCCESS},
        {"DeviceUserID", WriteCase::Str, 0, "", KESTREL_RETURN_CODE_SUCCESS},
        {"DeviceUserID", WriteCase::Str, 0, "a name far too long", KESTREL_RETURN_CODE_OUT_OF_RANGE},
    };
    for (const auto& c : cases) {
        // Several rows use the same feature, so the trace also names the value and text to tell
        // which one failed.
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value) + (c.text ? c.text : ""));
        KESTREL_NODE node = Node(c.name);
        switch (c.kind) {
            case WriteCase::Int: {
                KESTREL_INTEGER_NODE typed = Integer(c.name);
                // Read before the write, because a refused write must leave exactly this value
                // behind.
                const int64_t before = IntValue(c.name);
                EXPECT_EQ(KESTREL_IntegerNode_SetValue(typed, static_cast<int64_t>(c.value)), c.expected)
                    << LastErrorText();
                // An accepted value must read back as written, a refused one must not show. After
                // Width 512, the refused 4096 has to leave 512 in place.
                EXPECT_EQ(IntValue(c.name), c.expected == 0 ? static_cast<int64_t>(c.value) : before);
                break;
            }
            case WriteCase::Flt: {
                KESTREL_FLOAT_NODE typed = Float(c.name);
                const double before = FloatValue(c.name);
                EXPECT_EQ(KESTREL_FloatNode_SetValue(typed, c.value), c.expected) << LastErrorText();
                EXPECT_DOUBLE_EQ(FloatValue(c.name), c.expected == 0 ? c.value : before);
                break;
            }
            case WriteCase::Bool: {
                KESTREL_BOOLEAN_NODE typed = nullptr;
                ASSERT_EQ(KESTREL_Node_ToBooleanNode(node, &typed), 0);
                EXPECT_EQ(KESTREL_BooleanNode_SetValue(typed, static_cast<KESTREL_FLAG>(c.value)), c.expected);
                // Starts as neither true nor false, so a getter that reports success without
                // storing anything is noticed.
                KESTREL_FLAG flag = -1;
                EXPECT_EQ(KESTREL_BooleanNode_GetValue(typed, 0, &flag), 0);
                // The fixed expectation holds because the only boolean row writes 1; a row that
                // writes 0 would need this check changed.
                EXPECT_EQ(flag, KESTREL_FLAG_TRUE);
                break;
            }
            case WriteCase::Str: {
                KESTREL_STRING_NODE typed = nullptr;
                ASSERT_EQ(KESTREL_Node_ToStringNode(node, &typed), 0);
                // The text is read in two calls: a null buffer asks for the size, then a buffer of
                // that size receives the text. The size counts the closing NUL, so "left camera"
                // needs 12 bytes and the string is cut back to 11 characters.
                size_t size = 0;
                ASSERT_EQ(KESTREL_StringNode_GetValue(typed, 0, nullptr, &size), 0);
                std::string before(size, '\0');
                ASSERT_EQ(KESTREL_StringNode_GetValue(typed, 0, before.data(), &size), 0);
                before.resize(size - 1);
                // A size asked before the write never brings back the text from before it.
                ASSERT_EQ(KESTREL_StringNode_GetValue(typed, 0, nullptr, &size), 0);
                // The length passed in counts the closing NUL as well, so the empty text is
                // written with length 1, not 0.
                EXPECT_EQ(KESTREL_StringNode_SetValue(typed, c.text, std::strlen(c.text) + 1), c.expected)
                    << LastErrorText();
                // A roomy buffer allows reading without asking for the size again. The last size
                // question was therefore asked before the write, which is the case where a
                // remembered text could come back.
                std::string early(256, '\0');
                size = early.size();
                ASSERT_EQ(KESTREL_StringNode_GetValue(typed, 0, early.data(), &size), 0);
                early.resize(size - 1);
                EXPECT_EQ(early, c.expected == 0 ? std::string(c.text) : before);
                // The usual two calls again, now both after the write, must agree with the direct
                // read above.
                ASSERT_EQ(KESTREL_StringNode_GetValue(typed, 0, nullptr, &size), 0);
                std::string after(size, '\0');
                ASSERT_EQ(KESTREL_StringNode_GetValue(typed, 0, after.data(), &size), 0);
                after.resize(size - 1);
                EXPECT_EQ(after, c.expected == 0 ? std::string(c.text) : before);
                break;
            }
        }
    }
}

// Reads what the description says about single features, without first changing any of them. The
// expected values belong to the test camera, so a change to its description must be followed here.
TEST_F(Typed, PropertiesOfTheTypedKinds)
{
    int64_t i = 0;
    EXPECT_EQ(KESTREL_IntegerNode_GetMaximum(Integer("Width"), &i), 0);
    EXPECT_EQ(i, 2048);
    EXPECT_EQ(KESTREL_IntegerNode_GetIncrement(Integer("Width"), &i), 0);
    EXPECT_EQ(i, 16);
    // The camera starts 1024 wide and 768 high in Mono8, at one byte a pixel, which makes 786432.
    EXPECT_EQ(IntValue("PayloadSize"), 1024 * 768);

    double d = 0;
    int32_t n = -1;
    EXPECT_EQ(KESTREL_FloatNode_GetIncrement(Float("ExposureTime"), &d), 0);
    EXPECT_DOUBLE_EQ(d, 0.5);
    EXPECT_EQ(KESTREL_FloatNode_GetIncrementType(Float("ExposureTime"), &n), 0);
    EXPECT_EQ(n, KESTREL_NODE_INCREMENT_TYPE_FIXED);
    EXPECT_EQ(KESTREL_FloatNode_GetIncrementType(Float("Gain"), &n), 0);
    EXPECT_EQ(n, KESTREL_NODE_INCREMENT_TYPE_NONE);
    // Asking for the increment of a feature that has none still succeeds; the increment type
    // checked above is what tells the two cases apart.
    EXPECT_EQ(KESTREL_FloatNode_GetIncrement(Float("Gain"), &d), 0);
    EXPECT_EQ(d, 0.0);  // not the smallest positive double ArvGc reports for "none"
    EXPECT_EQ(KESTREL_FloatNode_GetRepresentation(Float("ExposureTime"), &n), 0);
    EXPECT_EQ(n, KESTREL_NODE_REPRESENTATION_LOGARITHMIC);
    EXPECT_EQ(KESTREL_FloatNode_GetDisplayNotation(Float("ExposureTime"), &n), 0);
    EXPECT_EQ(n, KESTREL_NODE_DISPLAY_NOTATION_FIXED);
    EXPECT_EQ(KESTREL_FloatNode_GetDisplayPrecision(Float("ExposureTime"), &i), 0);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(KESTREL_Node_GetVisibility(Node("Gain"), &n), 0);
    EXPECT_EQ(n, KESTREL_NODE_VISIBILITY_GURU);
    EXPECT_EQ(KESTREL_Node_GetVisibility(Node("TLParamsLocked"), &n), 0);
    EXPECT_EQ(n, KESTREL_NODE_VISIBILITY_INVISIBLE);

    size_t size = 0;
    // The size includes the closing NUL, so "dB" asks for 3 bytes. The comparison goes through
    // c_str() because the string keeps that extra NUL in its length.
    ASSERT_EQ(KESTREL_FloatNode_GetUnit(Float("Gain"), nullptr, &size), 0);
    std::string unit(size, '\0');
    ASSERT_EQ(KESTREL_FloatNode_GetUnit(Float("Gain"), unit.data(), &size), 0);
    EXPECT_STREQ(unit.c_str(), "dB");

    KESTREL_FLAG flag = -1;
    EXPECT_EQ(KESTREL_Node_GetIsStreamable(Node("Width"), &flag), 0);
    EXPECT_EQ(flag, KESTREL_FLAG_TRUE);
    EXPECT_EQ(KESTREL_Node_GetIsStreamable(Node("PayloadSize"), &flag), 0);
    EXPECT_EQ(flag, KESTREL_FLAG_FALSE);
    EXPECT_EQ(KESTREL_Node_GetIsFeature(Node("Width"), &flag), 0);
    EXPECT_EQ(flag, KESTREL_FLAG_TRUE);
    // A node can be found by name without being a feature; the register behind a feature is such a
    // node.
    EXPECT_EQ(KESTREL_Node_GetIsFeature(Node("WidthReg"), &flag), 0);
    EXPECT_EQ(flag, KESTREL_FLAG_FALSE);

    // The selector relation, both ways, as node handles of this node map.
    uint64_t count = 0;
    KESTREL_NODE other = nullptr;
    ASSERT_EQ(KESTREL_Node_GetNumSelectedNodes(Node("GainSelector"), &count), 0);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(KESTREL_Node_GetSelectedNode(Node("GainSelector"), 0, &other), 0);
    // Handles can be compared directly, because asking for the same node by relation or by name
    // gives the same handle.
    EXPECT_EQ(other, Node("Gain"));
    ASSERT_EQ(KESTREL_Node_GetNumSelectingNodes(Node("Gain"), &count), 0);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(KESTREL_Node_GetSelectingNode(Node("Gain"), 0, &other), 0);
    EXPECT_EQ(other, Node("GainSelector"));
    // Cleared first, because it still holds the handle of the last successful call and the check
    // after the failure expects null. With one selecting node, index 1 is the first one out of
    // range.
    other = nullptr;
    EXPECT_EQ(KESTREL_Node_GetSelectingNode(Node("Gain"), 1, &other), KESTREL_RETURN_CODE_OUT_OF_RANGE);
    EXPECT_EQ(other, nullptr);

    // Category children in document order.
    KESTREL_CATEGORY_NODE aoi = nullptr;
    ASSERT_EQ(KESTREL_Node_ToCategoryNode(Node("AOI"), &aoi), 0);
    ASSERT_EQ(KESTREL_CategoryNode_GetNumSubNodes(aoi, &count), 0);
    ASSERT_EQ(count, 6u);
    // Indices count from 0, so Width is the second child of the category.
    ASSERT_EQ(KESTREL_CategoryNode_GetSubNode(aoi, 1, &other), 0);
    EXPECT_EQ(other, Node("Width"));

    KESTREL_REGISTER_NODE reg = nullptr;
    ASSERT_EQ(KESTREL_Node_ToRegisterNode(Node("TestRegister"), &reg), 0);
    uint64_t address = 0;
    uint64_t length = 0;
    EXPECT_EQ(KESTREL_RegisterNode_GetAddress(reg, &address), 0);
    EXPECT_EQ(KESTREL_RegisterNode_GetLength(reg, &length), 0);
    EXPECT_EQ(address, 0x400u);
    EXPECT_EQ(length, 8u);
    const uint8_t written[4] = {1, 2, 3, 4};
    // The register is 8 bytes long, and writing only its first 4 is allowed.
    EXPECT_EQ(KESTREL_RegisterNode_Write(reg, written, sizeof(written)), 0);
    uint8_t read[8] = {};
    EXPECT_EQ(KESTREL_RegisterNode_Read(reg, 0, read, 4), 0);
    EXPECT_EQ(std::memcmp(read, written, 4), 0);
    // Looks at the device memory itself, past the node. The bytes 1, 2, 3, 4 lie at rising
    // addresses, so as a little-endian word they read 0x04030201.
    EXPECT_EQ(Get<uint32_t>(0x400), 0x04030201u);
    uint8_t untouched[16];
    // The pattern shows whether a refused read touched the buffer: 16 bytes are more than the
    // register's 8, and the first byte must still be 0xAB afterwards.
    std::memset(untouched, 0xAB, sizeof(untouched));
    EXPECT_NE(KESTREL_RegisterNode_Read(reg, 0, untouched, sizeof(untouched)), 0);
    EXPECT_EQ(untouched[0], 0xAB);
}

// Handles have an identity that callers may rely on: repeated casts give equal handles, casting
// back gives the first handle, and a failed cast or lookup leaves null in the result.
TEST_F(Typed, CastsNamesAndHandles)
{
    KESTREL_NODE width = Node("Width");
    KESTREL_INTEGER_NODE asInteger = nullptr;
    ASSERT_EQ(KESTREL_Node_ToIntegerNode(width, &asInteger), 0);
    KESTREL_INTEGER_NODE again = nullptr;
    ASSERT_EQ(KESTREL_Node_ToIntegerNode(width, &again), 0);
    EXPECT_EQ(asInteger, again);
    KESTREL_NODE back = nullptr;
    ASSERT_EQ(KESTREL_IntegerNode_ToNode(asInteger, &back), 0);
    EXPECT_EQ(back, width);

    KESTREL_FLOAT_NODE asFloat = nullptr;
    EXPECT_EQ(KESTREL_Node_ToFloatNode(width, &asFloat), KESTREL_RETURN_CODE_INVALID_CAST);
    EXPECT_EQ(asFloat, nullptr);
    // A handle of one kind is no handle of another, even for the same node.
    int64_t value = 0;
    // The pointer cast forces a handle of the wrong kind past the compiler. It must be refused at
    // run time although the node behind it really is an integer.
    EXPECT_EQ(KESTREL_IntegerNode_GetValue(reinterpret_cast<KESTREL_INTEGER_NODE>(width), 0, &value),
              KESTREL_RETURN_CODE_INVALID_HANDLE);

    KESTREL_NODE missing = nullptr;
    // The length counts the closing NUL: ten letters and one more.
    EXPECT_EQ(KESTREL_NodeMap_FindNode(map, "NoSuchNode", 11, &missing), KESTREL_RETURN_CODE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    // The first 3 characters hold no closing NUL, so this is a malformed argument and not a name
    // that was looked up and missed.
    EXPECT_EQ(KESTREL_NodeMap_FindNode(map, "Width", 3, &missing), KESTREL_RETURN_CODE_INVALID_ARGUMENT);

    // Every node of the list has the type its cast accepts, and its name finds it again.
    uint64_t count = 0;
    ASSERT_EQ(KESTREL_NodeMap_GetNumNodes(map, &count), 0);
    ASSERT_GT(count, 30u);
    for (uint64_t i = 0; i < count; ++i) {
        KESTREL_NODE node = nullptr;
        ASSERT_EQ(KESTREL_NodeMap_GetNode(map, i, &node), 0);
        size_t size = 0;
        ASSERT_EQ(KESTREL_Node_GetName(node, nullptr, &size), 0);
        std::string name(size, '\0');
        ASSERT_EQ(KESTREL_Node_GetName(node, name.data(), &size), 0);
        // Drops the NUL that the size counted; with it left in, neither the comparisons below nor
        // the lookup would see the plain name.
        name.resize(size - 1);
        if (name != "SH" && name != "SW" && name != "W" && name != "H") {  // formula variables share names
            EXPECT_EQ(Node(name), node) << name;
        }
    }
    KESTREL_NODE beyond = nullptr;
    // Valid indices end at count - 1, so count itself is the nearest one that must be refused.
    EXPECT_EQ(KESTREL_NodeMap_GetNode(map, count, &beyond), KESTREL_RETURN_CODE_OUT_OF_RANGE);
    EXPECT_EQ(beyond, nullptr);
}

TEST_F(Typed, EnumerationEntriesInDocumentOrderWithTheirValues)
{
    KESTREL_ENUMERATION_NODE pixelFormat = Enumeration("PixelFormat");
    uint64_t count = 0;
    ASSERT_EQ(KESTREL_EnumerationNode_GetNumEntries(pixelFormat, &count), 0);
    // Must stop the test on a mismatch, because the loop below uses the count to index the three
    // expected rows.
    ASSERT_EQ(count, 3u);
    const std::pair<const char*, int64_t> expected[] = {
        {"Mono8", 17301505}, {"BayerRG8", 17301513}, {"Mono12", 17825797}};
    for (uint64_t i = 0; i < count; ++i) {
        KESTREL_ENUMERATION_ENTRY_NODE entry = nullptr;
        ASSERT_EQ(KESTREL_EnumerationNode_GetEntry(pixelFormat, i, &entry), 0);
        EXPECT_EQ(EntryName(entry), expected[i].first);
        int64_t value = 0;
        ASSERT_EQ(KESTREL_EnumerationEntryNode_GetValue(entry, &value), 0);
        EXPECT_EQ(value, expected[i].second);
        // Entries are nodes of the node map: found by their node name, typed 8.
        KESTREL_NODE node = nullptr;
        ASSERT_EQ(KESTREL_EnumerationEntryNode_ToNode(entry, &node), 0);
        // The node name of an entry is built from the enumeration's name and the entry's own, as
        // in EnumEntry_PixelFormat_Mono8, while its symbolic name is just Mono8.
        EXPECT_EQ(node, Node(std::string("EnumEntry_PixelFormat_") + expected[i].first));
        int32_t type = -1;
        EXPECT_EQ(KESTREL_Node_GetType(node, &type), 0);
        EXPECT_EQ(type, KESTREL_NODE_TYPE_ENUMERATION_ENTRY);
    }

    EXPECT_EQ(CurrentEntry("PixelFormat"), "Mono8");
    EXPECT_EQ(SelectEntry("PixelFormat", "BayerRG8"), 0);
    EXPECT_EQ(CurrentEntry("PixelFormat"), "BayerRG8");
    // The device receives the value of the entry, not its position in the list.
    EXPECT_EQ(Get<uint32_t>(0x020), 17301513u);
    EXPECT_EQ(KESTREL_EnumerationNode_SetCurrentEntryByValue(pixelFormat, 17825797), 0);
    EXPECT_EQ(CurrentEntry("PixelFormat"), "Mono12");
    // Neither an unknown value nor an unknown name may change the selection, so the entry set just
    // before them must still be current.
    EXPECT_NE(KESTREL_EnumerationNode_SetCurrentEntryByValue(pixelFormat, 42), 0);
    EXPECT_NE(SelectEntry("PixelFormat", "Mono99"), 0);
    EXPECT_EQ(CurrentEntry("PixelFormat"), "Mono12");

    KESTREL_ENUMERATION_ENTRY_NODE mono8 = nullptr;
    ASSERT_EQ(KESTREL_EnumerationNode_GetEntry(pixelFormat, 0, &mono8), 0);
    EXPECT_EQ(KESTREL_EnumerationNode_SetCurrentEntry(pixelFormat, mono8), 0);
    EXPECT_EQ(CurrentEntry("PixelFormat"), "Mono8");
    // An entry of another enumeration is refused, not written by its value.
    KESTREL_ENUMERATION_ENTRY_NODE red = nullptr;
    // Taken from a different enumeration, so the handle itself is valid and only its owner is
    // wrong.
    ASSERT_EQ(KESTREL_EnumerationNode_GetEntry(Enumeration("GainSelector"), 1, &red), 0);
    EXPECT_EQ(KESTREL_EnumerationNode_SetCurrentEntry(pixelFormat, red), KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(CurrentEntry("PixelFormat"), "Mono8");

    // A device value that matches no entry has no current entry.
    Put<uint32_t>(0x020, 7);
    KESTREL_ENUMERATION_ENTRY_NODE none = nullptr;
    EXPECT_EQ(KESTREL_EnumerationNode_GetCurrentEntry(pixelFormat, 0, &none), KESTREL_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(none, nullptr);
}

// The lock shows as a change of access status and is enforced on writes too. It reaches chosen
// features only: Height stays writable.
TEST_F(Typed, LockedTransportParametersMakeTheirFeaturesReadOnly)
{
    EXPECT_EQ(Access("Width"), KESTREL_NODE_ACCESS_STATUS_READ_WRITE);
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("TLParamsLocked"), 1), 0);
    for (const char* name : {"Width", "OffsetX", "PixelFormat"}) {
        EXPECT_EQ(Access(name), KESTREL_NODE_ACCESS_STATUS_READ_ONLY) << name;
    }
    EXPECT_EQ(Access("Height"), KESTREL_NODE_ACCESS_STATUS_READ_WRITE);
    // 512 is a valid width, as the same write after unlocking shows, so the refusal comes from the
    // lock and not from the range.
    EXPECT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), 512), KESTREL_RETURN_CODE_BAD_ACCESS);
    EXPECT_EQ(SelectEntry("PixelFormat", "Mono12"), KESTREL_RETURN_CODE_BAD_ACCESS);
    EXPECT_EQ(IntValue("Width"), 1024);
    // The locking feature has to stay writable while it is set, or the lock could not be taken off
    // again.
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("TLParamsLocked"), 0), 0);
    EXPECT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), 512), 0);
}

// Executing the command writes 1 to its register, and it counts as done once the device has put
// the register back to 0. The test plays the device, so the command stays pending until the thread
// clears it.
TEST_F(Typed, CommandWaitTimesOutUntilTheDeviceIsDone)
{
    KESTREL_COMMAND_NODE start = Command("AcquisitionStart");
    ASSERT_EQ(KESTREL_CommandNode_Execute(start), 0);
    EXPECT_EQ(Get<uint32_t>(0x070), 1u);
    // Nothing clears the register yet, so the wait can end only by its timeout.
    EXPECT_EQ(KESTREL_CommandNode_WaitUntilDone(start, 30), KESTREL_RETURN_CODE_TIMEOUT);
    std::thread device([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Put<uint32_t>(0x070, 0);
    });
    // The long limit is only a reserve for slow machines; the wait should end soon after the
    // thread clears the register, about 20 ms from its start.
    EXPECT_EQ(KESTREL_CommandNode_WaitUntilDone(start, 5000), 0) << LastErrorText();
    device.join();
    // With a limit of 0 there is no waiting, but a finished command must still be reported as done
    // and not as timed out.
    EXPECT_EQ(KESTREL_CommandNode_WaitUntilDone(start, 0), 0);
}

// Each lock needs its own unlock by the same thread. After two locks the foreign unlock must not
// lower the count, so the holder's next two succeed and the third finds nothing to undo.
TEST_F(Typed, LockIsReentrantForItsHolderOnly)
{
    ASSERT_EQ(KESTREL_NodeMap_Lock(map), 0);
    ASSERT_EQ(KESTREL_NodeMap_Lock(map), 0);
    KESTREL_RETURN_CODE foreign = 0;
    std::thread other([&] { foreign = KESTREL_NodeMap_Unlock(map); });
    // Joined before the result is read, since the other thread writes it.
    other.join();
    EXPECT_EQ(foreign, KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), 256), 0);  // the holder still works
    EXPECT_EQ(KESTREL_NodeMap_Unlock(map), 0);
    EXPECT_EQ(KESTREL_NodeMap_Unlock(map), 0);
    EXPECT_EQ(KESTREL_NodeMap_Unlock(map), KESTREL_RETURN_CODE_INVALID_ARGUMENT);
}

// The pending locks outlive the release, so a caller that is inside the lock can leave it in the
// normal way. After the last unlock the handle is dead, and the answer is an invalid handle, not
// the unbalanced-unlock code of a living map.
TEST_F(Typed, ALockHeldWhileTheOwnerIsReleasedCanStillBeUndone)
{
    ASSERT_EQ(KESTREL_NodeMap_Lock(map), 0);
    ASSERT_EQ(KESTREL_NodeMap_Lock(map), 0);
    ASSERT_EQ(kestrel_testing_release_module(owner), 0);
    owner = nullptr;
    EXPECT_EQ(KESTREL_NodeMap_Unlock(map), 0);
    EXPECT_EQ(KESTREL_NodeMap_Unlock(map), 0);
    EXPECT_EQ(KESTREL_NodeMap_Unlock(map), KESTREL_RETURN_CODE_INVALID_HANDLE);
}

TEST_F(Typed, HandlesJustUsedAreRefusedOnceReleasedEvenWhileTheMapLivesOn)
{
    KESTREL_NODE width = Node("Width");
    KESTREL_INTEGER_NODE typed = Integer("Width");
    int32_t type = -1;
    int64_t value = 0;
    // Both handles must work first, so that the refusals below can only be due to the release.
    ASSERT_EQ(KESTREL_Node_GetType(width, &type), 0);
    ASSERT_EQ(KESTREL_IntegerNode_GetValue(typed, 0, &value), 0);
    // The held lock keeps the node map itself alive past the release.
    ASSERT_EQ(KESTREL_NodeMap_Lock(map), 0);
    ASSERT_EQ(kestrel_testing_release_module(owner), 0);
    owner = nullptr;

    EXPECT_EQ(KESTREL_Node_GetType(width, &type), KESTREL_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(KESTREL_IntegerNode_GetValue(typed, 0, &value), KESTREL_RETURN_CODE_INVALID_HANDLE);
    // Unlocking is still accepted here, because the lock was taken before the release, although
    // the node handles are already refused.
    EXPECT_EQ(KESTREL_NodeMap_Unlock(map), 0);
}

TEST_F(Typed, HandlesAnswerInvalidHandleOnceTheOwnerIsReleased)
{
    KESTREL_NODE width = Node("Width");
    KESTREL_INTEGER_NODE typed = Integer("Width");
    const KESTREL_CALLBACK_HANDLE callback = Watch("Width", recorder);
    ASSERT_EQ(kestrel_testing_release_module(owner), 0);
    owner = nullptr;

    uint64_t count = 0;
    EXPECT_EQ(KESTREL_NodeMap_GetNumNodes(map, &count), KESTREL_RETURN_CODE_INVALID_HANDLE);
    int32_t type = -1;
    EXPECT_EQ(KESTREL_Node_GetType(width, &type), KESTREL_RETURN_CODE_INVALID_HANDLE);
    // A refused call leaves the caller's variable alone.
    EXPECT_EQ(type, -1);
    EXPECT_EQ(KESTREL_IntegerNode_SetValue(typed, 16), KESTREL_RETURN_CODE_INVALID_HANDLE);
    // A new lock is refused after the release; only locks already held can still be undone.
    EXPECT_EQ(KESTREL_NodeMap_Lock(map), KESTREL_RETURN_CODE_INVALID_HANDLE);
    // Callers unregister in their destructors, whatever happened to the node map.
    EXPECT_EQ(KESTREL_Node_UnregisterChangedCallback(width, callback), KESTREL_RETURN_CODE_SUCCESS);
}

// Stores a known state, overwrites every part of it, loads the file and compares. A second load
// with two bad lines added shows that one failure does not stop the others from being applied.
TEST_F(Typed, SettingsFileRestoresEveryStoredValueIncludingEachGain)
{
    const auto path = (std::filesystem::path(::testing::TempDir()) /
                       ("nodes-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".cset"))
                          .string();
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), 512), 0);
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("OffsetX"), 1536), 0);  // valid only with Width <= 512
    ASSERT_EQ(SelectEntry("PixelFormat", "BayerRG8"), 0);
    ASSERT_EQ(KESTREL_FloatNode_SetValue(Float("ExposureTime"), 777.5), 0);
    // Gain is one feature with a separate value for each selector entry. The loop gives the
    // entries 1.25, 2.25, 3.25 and 4.25, so a mix-up between them would show.
    const char* selectors[] = {"AnalogAll", "DigitalRed", "DigitalGreen", "DigitalBlue"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(SelectEntry("GainSelector", selectors[i]), 0);
        ASSERT_EQ(KESTREL_FloatNode_SetValue(Float("Gain"), 1.25 + i), 0);
    }
    // The selector is left on an entry that is neither first nor last. The overwriting loop below
    // ends on DigitalBlue, so finding DigitalGreen after loading proves that the selector itself
    // was restored.
    ASSERT_EQ(SelectEntry("GainSelector", "DigitalGreen"), 0);
    ASSERT_EQ(KESTREL_NodeMap_StoreToFile(map, path.c_str(), path.size() + 1), 0) << LastErrorText();

    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("OffsetX"), 0), 0);
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), 2048), 0);
    ASSERT_EQ(SelectEntry("PixelFormat", "Mono8"), 0);
    ASSERT_EQ(KESTREL_FloatNode_SetValue(Float("ExposureTime"), 100), 0);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(SelectEntry("GainSelector", selectors[i]), 0);
        ASSERT_EQ(KESTREL_FloatNode_SetValue(Float("Gain"), 20), 0);
    }

    // At this point Width is 2048, which leaves OffsetX a maximum of 0. The stored 1536 fits only
    // once Width is back at 512, so loading has to cope with values that depend on each other.
    ASSERT_EQ(KESTREL_NodeMap_LoadFromFile(map, path.c_str(), path.size() + 1), 0) << LastErrorText();
    EXPECT_EQ(IntValue("Width"), 512);
    EXPECT_EQ(IntValue("OffsetX"), 1536);
    EXPECT_EQ(CurrentEntry("PixelFormat"), "BayerRG8");
    EXPECT_DOUBLE_EQ(FloatValue("ExposureTime"), 777.5);
    EXPECT_EQ(CurrentEntry("GainSelector"), "DigitalGreen");
    for (int i = 0; i < 4; ++i) {
        // Read from device memory, since going through Gain would mean moving the selector. Each
        // value is an 8-byte double, so entry 2 lies at 0x110 and must hold 3.25.
        EXPECT_DOUBLE_EQ(Get<double>(0x100 + 8 * i), 1.25 + i) << selectors[i];
    }

    // A file with a line that cannot be applied: reported, and the rest still loaded.
    {
        std::ifstream stored(path);
        std::string text((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
        // The bad lines go in ahead of the end marker, so they are inside the settings. If the
        // marker were missing, the insert would throw instead of quietly testing an unchanged
        // file.
        text.insert(text.rfind("# end of camera settings"), "NoSuchFeature\t12\nHeight\t5000\n");
        // The temporary stream is closed at the end of this statement, so the whole text is in the
        // file before it is loaded.
        std::ofstream(path, std::ios::trunc) << text;
    }
    // Moves Width away from the stored 512, so that finding 512 again proves the good lines were
    // applied although the load returned an error.
    ASSERT_EQ(KESTREL_IntegerNode_SetValue(Integer("Width"), 1024), 0);
    EXPECT_EQ(KESTREL_NodeMap_LoadFromFile(map, path.c_str(), path.size() + 1), KESTREL_RETURN_CODE_ERROR);
    // Kept as a string before further calls are made, since both names have to be found in the
    // report of this one load.
    const std::string report = LastErrorText();
    EXPECT_NE(report.find("NoSuchFeature"), std::string::npos) << report;
    EXPECT_NE(report.find("Height"), std::string::npos) << report;
    EXPECT_EQ(IntValue("Width"), 512);

    const std::string missing = path + ".missing";
    EXPECT_NE(KESTREL_NodeMap_LoadFromFile(map, missing.c_str(), missing.size() + 1), 0);
    std::remove(path.c_str());
}

// Bad arguments are answered with a code and without side effects. Where several are wrong at
// once, the handle decides: a null map with a null result pointer is an invalid handle, not an
// invalid argument.
TEST_F(Typed, OutPointersAndArgumentsAreChecked)
{
    EXPECT_EQ(KESTREL_Node_GetType(Node("Width"), nullptr), KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(KESTREL_NodeMap_GetNumNodes(nullptr, nullptr), KESTREL_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(KESTREL_Node_RegisterChangedCallback(Node("Width"), nullptr, nullptr, nullptr),
              KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(KESTREL_NodeMap_Poll(map, -1), KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    // Handles that stand for no registration are refused. That differs from a real callback handle
    // whose node map is gone, for which unregistering succeeds.
    EXPECT_EQ(KESTREL_Node_UnregisterChangedCallback(Node("Width"), KESTREL_CALLBACK_HANDLE_NONE),
              KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(KESTREL_Node_UnregisterChangedCallback(Node("Width"), UINT64_MAX), KESTREL_RETURN_CODE_INVALID_ARGUMENT);
    char small[3] = {'x', 'x', 'x'};
    // "Width" needs 6 bytes with its NUL. The 3 on offer must not receive even the beginning of
    // the name, which the check of the first character confirms.
    size_t size = sizeof(small);
    EXPECT_EQ(KESTREL_Node_GetName(Node("Width"), small, &size), KESTREL_RETURN_CODE_BUFFER_TOO_SMALL);
    EXPECT_EQ(small[0], 'x');
    // The text and its length are valid, so the null handle is the only thing to object to.
    EXPECT_EQ(KESTREL_StringNode_SetValue(nullptr, "a", 2), KESTREL_RETURN_CODE_INVALID_HANDLE);
}

// Every description of the corpus, every node, every property the C interface reports:
// whatever a file holds, each call answers with a code and nothing crashes.
TEST(NodeCorpus, EveryPropertyOfEveryNodeAnswers)
{
    SKIP_WITHOUT_GENICAM_CORPUS();
    // There is no fixture here, so the test has to initialise the library itself before creating
    // node maps.
    ASSERT_EQ(KESTREL_InitializeLibrary(), 0);
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(genicam_corpus::Folder())) {
        const auto extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".xml" && extension != ".zip")) {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        const std::string description = ReadFile(entry.path().string());
        KESTREL_MODULE owner = nullptr;
        KESTREL_NODE_MAP map = nullptr;
        if (kestrel_testing_create_node_map(description.data(), description.size(), &owner, &map) != 0) {
            continue;  // not a description the engine reads; its own tests judge that
        }
        ++files;
        uint64_t count = 0;
        ASSERT_EQ(KESTREL_NodeMap_GetNumNodes(map, &count), 0);
        for (uint64_t i = 0; i < count; ++i) {
            KESTREL_NODE node = nullptr;
            ASSERT_EQ(KESTREL_NodeMap_GetNode(map, i, &node), 0);
            char text[4096];
            // The size goes in as the buffer's capacity and comes back as the length used, so it
            // is set again before each call that fills the buffer.
            size_t size = sizeof(text);
            int32_t n = 0;
            int64_t v = 0;
            double d = 0;
            uint64_t u = 0;
            KESTREL_FLAG f = 0;
            ASSERT_EQ(KESTREL_Node_GetName(node, text, &size), 0);
            size = sizeof(text);
            // From here on most results are ignored on purpose, since a file may hold properties
            // that cannot be read. Only calls that must work for every node, such as name, type
            // and the cast to the reported type, are asserted.
            KESTREL_Node_GetDisplayName(node, text, &size);
            KESTREL_Node_GetAccessStatus(node, &n);
            KESTREL_Node_GetVisibility(node, &n);
            KESTREL_Node_GetCachingMode(node, &n);
            KESTREL_Node_GetPollingTime(node, &v);
            KESTREL_Node_GetIsFeature(node, &f);
            KESTREL_Node_GetIsStreamable(node, &f);
            KESTREL_Node_GetNumSelectedNodes(node, &u);
            // Asked last because the getters above reuse the same variable; the branches below
            // need it to hold the type. Inside a branch it may be overwritten again, as the choice
            // has been made.
            ASSERT_EQ(KESTREL_Node_GetType(node, &n), 0);
            if (n == KESTREL_NODE_TYPE_INTEGER) {
                KESTREL_INTEGER_NODE t = nullptr;
                ASSERT_EQ(KESTREL_Node_ToIntegerNode(node, &t), 0);
                KESTREL_IntegerNode_GetMinimum(t, &v);
                KESTREL_IntegerNode_GetMaximum(t, &v);
                KESTREL_IntegerNode_GetIncrement(t, &v);
                KESTREL_IntegerNode_GetRepresentation(t, &n);
                KESTREL_IntegerNode_GetValue(t, 0, &v);
            } else if (n == KESTREL_NODE_TYPE_FLOAT) {
                KESTREL_FLOAT_NODE t = nullptr;
                ASSERT_EQ(KESTREL_Node_ToFloatNode(node, &t), 0);
                KESTREL_FloatNode_GetMinimum(t, &d);
                KESTREL_FloatNode_GetMaximum(t, &d);
                KESTREL_FloatNode_GetIncrement(t, &d);
                KESTREL_FloatNode_GetDisplayNotation(t, &n);
                KESTREL_FloatNode_GetValue(t, 0, &d);
            } else if (n == KESTREL_NODE_TYPE_ENUMERATION) {
                KESTREL_ENUMERATION_NODE t = nullptr;
                ASSERT_EQ(KESTREL_Node_ToEnumerationNode(node, &t), 0);
                // Replaces the count of selected nodes stored above; it is now the limit of the
                // loop, and nothing in the loop writes to it.
                ASSERT_EQ(KESTREL_EnumerationNode_GetNumEntries(t, &u), 0);
                for (uint64_t k = 0; k < u; ++k) {
                    KESTREL_ENUMERATION_ENTRY_NODE e = nullptr;
                    ASSERT_EQ(KESTREL_EnumerationNode_GetEntry(t, k, &e), 0);
                    size = sizeof(text);
                    EXPECT_EQ(KESTREL_EnumerationEntryNode_GetSymbolicValue(e, text, &size), 0);
                    KESTREL_EnumerationEntryNode_GetValue(e, &v);
                }
                KESTREL_ENUMERATION_ENTRY_NODE current = nullptr;
                // Not asserted, because a device value that matches no entry is answered with an
                // error.
                KESTREL_EnumerationNode_GetCurrentEntry(t, 0, &current);
            } else if (n == KESTREL_NODE_TYPE_STRING) {
                KESTREL_STRING_NODE t = nullptr;
                ASSERT_EQ(KESTREL_Node_ToStringNode(node, &t), 0);
                size = 0;
                // Asking only for the size keeps the text's length from mattering here.
                KESTREL_StringNode_GetValue(t, 0, nullptr, &size);
            } else if (n == KESTREL_NODE_TYPE_CATEGORY) {
                KESTREL_CATEGORY_NODE t = nullptr;
                ASSERT_EQ(KESTREL_Node_ToCategoryNode(node, &t), 0);
                ASSERT_EQ(KESTREL_CategoryNode_GetNumSubNodes(t, &u), 0);
            }
        }
        // Each map's owner is released before the next file is opened, so the maps do not pile up
        // over the corpus.
        EXPECT_EQ(kestrel_testing_release_module(owner), 0);
    }
    // Without this, a folder in which no file could be read would pass with nothing tested.
    EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace kestrel_nodes_test
