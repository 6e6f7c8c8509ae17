/*
 * Drives a NodeMap against simulated device memory and checks three things after each step: the
 * value or error the map answers, the bytes that reached the port, and the nodes it reported as
 * changed. The fixture tests look nodes up by name through N and collect reports with
 * TakeReported, which also empties the collection. A call whose result is dropped therefore clears
 * the reports of the preparation, so that the next one shows only the step under test. Data put
 * straight into the port plays the device changing on its own, which the map learns of through a
 * poll, an invalidation or a new hold of its lock. The last test builds its own map from a small
 * inline description, because it needs a node gated by a register.
 */
#include "FixtureCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <optional>
#include <set>

namespace kestrel_genapi::test {
namespace {

// An entry goes by two names: its node name, such as EnumEntry_PixelFormat_Mono8, which Find
// accepts, and its symbolic name Mono8, which is meaningful only within its enumeration. The
// symbolic names and values are collected in parallel, so position k in both lists belongs to the
// same entry.
TEST_F(FixtureCamera, EnumerationEntriesComeInDocumentOrderAndAreFoundByName)
{
    const auto entries = map->Entries(N("PixelFormat"));
    std::vector<std::string> symbolic;
    std::vector<int64_t> values;
    for (NodeIndex e : entries) {
        symbolic.push_back(map->EntrySymbolic(e));
        values.push_back(map->EntryValue(e));
        EXPECT_EQ(map->Type(e), NodeType::EnumerationEntry);
        EXPECT_EQ(map->Find(map->Name(e)), e);
    }
    // The Symbolic element is not the symbolic value: the entry's Name is.
    EXPECT_EQ(symbolic, (std::vector<std::string>{"Mono8", "Mono16", "RGB8", "BayerRG8"}));
    EXPECT_EQ(values, (std::vector<int64_t>{17301505, 17825799, 35127316, 17301513}));
    EXPECT_EQ(map->Name(entries[0]), "EnumEntry_PixelFormat_Mono8");
    EXPECT_EQ(map->DisplayName(entries[0]), "Mono 8");
    // This entry displays its plain symbolic name, whereas the first one has a display text of its
    // own, with a space.
    EXPECT_EQ(map->DisplayName(entries[1]), "Mono16");
    EXPECT_FALSE(map->Find("Mono8"));

    EXPECT_EQ(map->CurrentEntry(N("PixelFormat")), entries[0]);
    // Symbolic name, value and entry index are three routes to the same register at 0x020, which
    // holds the value of the selected entry: BayerRG8 is fourth in the list above, and its
    // 17301513 is what arrives in memory.
    map->SetEntryBySymbolic(N("PixelFormat"), "BayerRG8");
    EXPECT_EQ(port->Get<uint32_t>(0x020), 17301513u);
    map->SetEntryByValue(N("PixelFormat"), 17825799);
    EXPECT_EQ(map->CurrentEntry(N("PixelFormat")), entries[1]);
    map->SetCurrentEntry(N("PixelFormat"), entries[0]);
    EXPECT_EQ(map->CurrentEntry(N("PixelFormat")), entries[0]);
}

// A camera whose link fails answers no write: the write fails for that reason, whatever ArvGc
// made of the failed reads on its way (an unavailable node, a limit it could not read), and no
// node is reported changed; a read the module refuses keeps its own error.
TEST_F(FixtureCamera, AWriteOverAFailedLinkSaysTheCameraDidNotAnswerAndReportsNoChange)
{
    // The label doubles as the node's name, because the expected message quotes it; a new case
    // must use the exact name.
    struct Case {
        const char* what;
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"Width", [&] { map->SetInteger(N("Width"), 512); }},
        {"Gain", [&] { map->SetFloat(N("Gain"), 1.0); }},
        {"PixelFormat", [&] { map->SetEntryBySymbolic(N("PixelFormat"), "Mono16"); }},
    };
    // Hands the error out of the try block so that its code and text can be checked outside;
    // nullopt means the write went through. Only Error is caught, so an exception of another type
    // would fail the test by itself.
    const auto failure = [](const std::function<void()>& write) -> std::optional<Error> {
        try {
            write();
        } catch (const Error& e) {
            return e;
        }
        return std::nullopt;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TakeReported();
        // Only the port's Read fails in this state; its Write would still store the bytes. The
        // error thus has to come from what the map reads or asks on the way to the transfer.
        port->FailReads(true, "the cable was pulled.");
        const auto lost = failure(c.write);
        // An assertion rather than an expectation, since the lines below dereference the optional.
        ASSERT_TRUE(lost.has_value());
        EXPECT_EQ(lost->Code(), ErrorCode::Io);
        EXPECT_EQ(std::string(lost->what()), "The camera did not answer when '" + std::string(c.what) +
                                                 "' was to be written: the cable was pulled.");
        EXPECT_TRUE(TakeReported().empty());
        // Leaving out the reason clears the previous one, so the same failing reads now count as
        // the module's refusal and the message must no longer blame the link.
        port->FailReads(true);
        const auto refused = failure(c.write);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(std::string(refused->what()).find("did not answer"), std::string::npos) << refused->what();
        // Restores the reads, so that the next case starts from a working port.
        port->FailReads(false);
    }
}

TEST_F(FixtureCamera, EnumerationRefusesWhatItDoesNotOffer)
{
    const NodeIndex pf = N("PixelFormat");
    const NodeIndex rgb = N("EnumEntry_PixelFormat_RGB8");
    // RGB8 is listed among the entries but cannot be chosen until ColorSupported is set further
    // down.
    EXPECT_EQ(map->Access(rgb), AccessStatus::NotAvailable);
    struct Case {
        std::function<void()> call;
        ErrorCode code;
    };
    // The code tells the causes apart: an entry that exists but is unavailable gives AccessDenied,
    // by index or by name; a symbolic name the enumeration lacks, or an entry belonging to another
    // enumeration, gives InvalidArgument; a value that no entry carries gives OutOfRange.
    const std::vector<Case> cases = {
        {[&] { map->SetCurrentEntry(pf, rgb); }, ErrorCode::AccessDenied},
        {[&] { map->SetEntryBySymbolic(pf, "RGB8"); }, ErrorCode::AccessDenied},
        {[&] { map->SetEntryBySymbolic(pf, "Mono8Symbolic"); }, ErrorCode::InvalidArgument},
        {[&] { map->SetEntryByValue(pf, 12345); }, ErrorCode::OutOfRange},
        {[&] { map->SetCurrentEntry(pf, N("EnumEntry_GainSelector_Red")); }, ErrorCode::InvalidArgument},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        try {
            cases[k].call();
            ADD_FAILURE() << "case " << k << " succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(e.Code(), cases[k].code) << "case " << k << ": " << e.what();
        }
    }
    // Still the value of Mono8: none of the refused calls got as far as the register.
    EXPECT_EQ(port->Get<uint32_t>(0x020), 17301505u);

    // Making the entry available is itself a change of the entry and of its enumeration.
    TakeReported();
    map->SetInteger(N("ColorSupported"), 1);
    // An available entry is ReadOnly, not ReadWrite: choosing it writes the enumeration, not the
    // entry.
    EXPECT_EQ(map->Access(rgb), AccessStatus::ReadOnly);
    const auto reportedNow = TakeReported();
    EXPECT_TRUE(reportedNow.count("EnumEntry_PixelFormat_RGB8"));
    EXPECT_TRUE(reportedNow.count("PixelFormat"));
    // The very call that was denied in the first case.
    map->SetCurrentEntry(pf, rgb);
    EXPECT_EQ(port->Get<uint32_t>(0x020), 35127316u);
}

TEST_F(FixtureCamera, TypedReadsAndWritesWithTheirErrors)
{
    EXPECT_EQ(map->GetInteger(N("Width")), 1024);
    map->SetInteger(N("Width"), 640);
    EXPECT_EQ(port->Get<uint32_t>(0x004), 640u);
    map->SetFloat(N("ExposureTime"), 1234.56789012345);
    EXPECT_DOUBLE_EQ(map->GetFloat(N("ExposureTime")), 1234.56789012345);  // not %g's 1234.57
    map->SetBoolean(N("ReverseX"), true);
    EXPECT_TRUE(map->GetBoolean(N("ReverseX")));
    map->SetString(N("DeviceUserID"), "left camera");
    EXPECT_EQ(map->GetString(N("DeviceUserID")), "left camera");
    EXPECT_EQ(map->StringMaxLength(N("DeviceUserID")), 16);
    EXPECT_DOUBLE_EQ(map->GetFloat(N("DeviceTemperature")), 35.5);
    // Follows the width just written: 640 * 768 = 491520, where the initial width of 1024 would
    // give 786432.
    EXPECT_EQ(map->GetInteger(N("PayloadSize")), 640 * 768);

    struct Case {
        const char* what;
        std::function<void()> call;
        ErrorCode code;
    };
    // Each value breaks one rule only. Width moves in steps of 16: 2064 and 0 are multiples of 16,
    // so just the limits can reject them, while 650 lies in range but is 40 * 16 + 10. The 17
    // characters are one more than the string's maximum of 16, and NodeCount() is the first index
    // past the last node.
    const std::vector<Case> cases = {
        {"above max", [&] { map->SetInteger(N("Width"), 2064); }, ErrorCode::OutOfRange},
        {"below min", [&] { map->SetInteger(N("Width"), 0); }, ErrorCode::OutOfRange},
        {"off increment", [&] { map->SetInteger(N("Width"), 650); }, ErrorCode::OutOfRange},
        {"float above max", [&] { map->SetFloat(N("Gain"), 48.5); }, ErrorCode::OutOfRange},
        {"float NaN", [&] { map->SetFloat(N("Gain"), std::nan("")); }, ErrorCode::OutOfRange},
        {"read-only", [&] { map->SetFloat(N("DeviceTemperature"), 1.0); }, ErrorCode::AccessDenied},
        {"formula", [&] { map->SetInteger(N("PayloadSize"), 1); }, ErrorCode::AccessDenied},
        {"wrong type", [&] { map->GetFloat(N("Width")); }, ErrorCode::WrongType},
        {"too long", [&] { map->SetString(N("DeviceUserID"), std::string(17, 'x')); }, ErrorCode::OutOfRange},
        {"bad index", [&] { map->GetInteger(NodeIndex(map->NodeCount())); }, ErrorCode::InvalidArgument},
        {"long register read",
         [&] {
             // The buffer really holds nine bytes, so the one thing exceeded is the register's
             // length of 8.
             uint8_t b[9];
             map->ReadRegister(N("TestRegister"), b, 9);
         },
         ErrorCode::InvalidArgument},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << " succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(e.Code(), c.code) << c.what << ": " << e.what();
        }
    }
    // Every rejected write must leave the memory alone: the width and the name are those set
    // before the cases ran.
    EXPECT_EQ(port->Get<uint32_t>(0x004), 640u);
    EXPECT_EQ(map->GetString(N("DeviceUserID")), "left camera");
}

// A transfer may be shorter than the register and then covers its leading bytes. Writing two bytes
// over 1..8 replaces the first two and keeps 3..8; reading four returns the first four. Longer
// than the register is an error, as the typed test shows.
TEST_F(FixtureCamera, RegisterReadsAndShortWritesKeepTheRest)
{
    const NodeIndex reg = N("TestRegister");
    EXPECT_EQ(map->RegisterAddress(reg), 0x400u);
    EXPECT_EQ(map->RegisterLength(reg), 8u);
    const uint8_t full[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    map->WriteRegister(reg, full, 8);
    const uint8_t head[2] = {9, 9};
    map->WriteRegister(reg, head, 2);
    uint8_t back[8] = {};
    map->ReadRegister(reg, back, 8);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), (std::vector<uint8_t>{9, 9, 3, 4, 5, 6, 7, 8}));
    uint8_t first[4] = {};
    map->ReadRegister(reg, first, 4);
    EXPECT_EQ(std::vector<uint8_t>(first, first + 4), (std::vector<uint8_t>{9, 9, 3, 4}));
}

TEST_F(FixtureCamera, FloatIncrementAbsentOrPresent)
{
    // ArvGc answers the smallest positive double for a missing increment.
    EXPECT_EQ(map->GetIncrementType(N("Gain")), IncrementType::None);
    // Zero stands for "no increment" here, so a caller must not divide by it without asking
    // GetIncrementType first.
    EXPECT_EQ(map->FloatInc(N("Gain")), 0.0);
    EXPECT_EQ(map->GetIncrementType(N("ExposureTime")), IncrementType::Fixed);
    EXPECT_DOUBLE_EQ(map->FloatInc(N("ExposureTime")), 0.5);
    EXPECT_EQ(map->GetIncrementType(N("Width")), IncrementType::Fixed);
    EXPECT_EQ(map->IntegerInc(N("Width")), 16);
    EXPECT_EQ(map->GetIncrementType(N("Height")), IncrementType::None);
    // An integer without an increment answers 1, not 0 as a float does; the increment type is what
    // tells this from a declared step of 1.
    EXPECT_EQ(map->IntegerInc(N("Height")), 1);
}

TEST_F(FixtureCamera, PropertiesInTheSdkNumbering)
{
    struct Case {
        const char* node;
        Visibility visibility;
        NodeType type;
    };
    // Aravis numbers visibility the other way round.
    const std::vector<Case> cases = {
        {"Width", Visibility::Beginner, NodeType::Integer},
        {"OffsetX", Visibility::Expert, NodeType::Integer},
        {"Gain", Visibility::Guru, NodeType::Float},
        {"TestRegister", Visibility::Invisible, NodeType::Register},
        {"ReverseX", Visibility::Expert, NodeType::Boolean},
        {"AcquisitionStart", Visibility::Beginner, NodeType::Command},
        {"DeviceUserID", Visibility::Beginner, NodeType::String},
        {"AOI", Visibility::Beginner, NodeType::Category},
        {"GainSelector", Visibility::Beginner, NodeType::Enumeration},
        {"Device", Visibility::Beginner, NodeType::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map->GetVisibility(N(c.node)), c.visibility) << c.node;
        EXPECT_EQ(map->Type(N(c.node)), c.type) << c.node;
    }
    EXPECT_EQ(map->Access(N("Width")), AccessStatus::ReadWrite);
    EXPECT_EQ(map->Access(N("DeviceTemperature")), AccessStatus::ReadOnly);
    EXPECT_EQ(map->Access(N("AOI")), AccessStatus::ReadOnly);
    EXPECT_EQ(map->Caching(N("Width")), CachingMode::WriteThrough);
    EXPECT_EQ(map->Caching(N("PayloadSize")), CachingMode::NoCache);
    // The polling time belongs to the register, not to the feature in front of it; a node without
    // one answers -1. The polling test depends on this 1000.
    EXPECT_EQ(map->PollingTime(N("DeviceTemperatureReg")), 1000);
    EXPECT_EQ(map->PollingTime(N("Width")), -1);
    EXPECT_TRUE(map->IsFeature(N("Width")));
    // The register behind a feature is a node of the map but not itself a feature.
    EXPECT_FALSE(map->IsFeature(N("WidthReg")));
    EXPECT_TRUE(map->IsStreamable(N("Gain")));
    EXPECT_FALSE(map->IsStreamable(N("TLParamsLocked")));
    // The selector relation can be followed in both directions; a node that selects nothing gives
    // an empty list, not an error.
    EXPECT_EQ(map->SelectedNodes(N("GainSelector")), std::vector<NodeIndex>{N("Gain")});
    EXPECT_EQ(map->SelectingNodes(N("Gain")), std::vector<NodeIndex>{N("GainSelector")});
    EXPECT_TRUE(map->SelectedNodes(N("Width")).empty());
    EXPECT_EQ(map->CategoryFeatures(N("AOI")),
              (std::vector<NodeIndex>{N("OffsetX"), N("OffsetY"), N("Width"), N("Height")}));
    EXPECT_EQ(map->DisplayName(N("DeviceUserID")), "Device User ID");
    EXPECT_EQ(map->DisplayName(N("Width")), "Width");
    EXPECT_EQ(map->ToolTip(N("DeviceUserID")), "User-programmable name");
    EXPECT_EQ(map->Description(N("DeviceUserID")), "A name the user gives the camera.");
    EXPECT_EQ(map->Unit(N("ExposureTime")), "us");
    EXPECT_EQ(map->GetRepresentation(N("ExposureTime")), Representation::Logarithmic);
    EXPECT_EQ(map->GetDisplayNotation(N("ExposureTime")), DisplayNotation::Fixed);
    EXPECT_EQ(map->DisplayPrecision(N("ExposureTime")), 3);
}

TEST_F(FixtureCamera, WidthWriteReportsOffsetRangeAndPayloadSize)
{
    map->SetInteger(N("Width"), 512);
    const auto changed = TakeReported();
    // OffsetX is reported although its own value stays put: its maximum depends on the width,
    // through OffsetXMax. A change of a node's limits counts as a change of the node.
    for (const char* name : {"Width", "WidthReg", "OffsetX", "OffsetXMax", "PayloadSize"})
        EXPECT_TRUE(changed.count(name)) << name;
    // Neither depends on the width, so reports follow the dependencies instead of naming
    // everything.
    EXPECT_FALSE(changed.count("Height"));
    EXPECT_FALSE(changed.count("Gain"));
    EXPECT_EQ(map->IntegerMax(N("OffsetX")), 2048 - 512);

    // The same value again is no change.
    map->SetInteger(N("Width"), 512);
    EXPECT_TRUE(TakeReported().empty());
}

// A change of access alone is reported, with no value altered, both when the lock is set and when
// it is released.
TEST_F(FixtureCamera, LockTurnsFeaturesReadOnlyAndReportsThem)
{
    map->SetInteger(N("TLParamsLocked"), 1);
    const auto changed = TakeReported();
    for (const char* name : {"TLParamsLocked", "Width", "OffsetX", "PixelFormat"}) {
        EXPECT_TRUE(changed.count(name)) << name;
        // The lock itself is left out: it has to stay writable, or the write below could not
        // release it.
        if (std::string(name) != "TLParamsLocked") {
            EXPECT_EQ(map->Access(N(name)), AccessStatus::ReadOnly) << name;
        }
    }
    // The lock covers only the nodes tied to it in the description, and Height is not one of them.
    EXPECT_EQ(map->Access(N("Height")), AccessStatus::ReadWrite);
    try {
        map->SetInteger(N("Width"), 512);
        ADD_FAILURE() << "locked write succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.Code(), ErrorCode::AccessDenied);
    }
    map->SetInteger(N("TLParamsLocked"), 0);
    EXPECT_EQ(map->Access(N("Width")), AccessStatus::ReadWrite);
    EXPECT_TRUE(TakeReported().count("Width"));
}

// Gain has a separate stored value for each selector entry, so turning the selector changes what
// Gain reads as without a write to it: here from 6.0 under Red back to 1.5 under All.
TEST_F(FixtureCamera, SelectorChangeReportsTheSelectedFeature)
{
    map->SetFloat(N("Gain"), 1.5);  // under "All"
    map->SetEntryBySymbolic(N("GainSelector"), "Red");
    map->SetFloat(N("Gain"), 6.0);
    TakeReported();
    map->SetEntryBySymbolic(N("GainSelector"), "All");
    const auto changed = TakeReported();
    EXPECT_TRUE(changed.count("GainSelector"));
    EXPECT_TRUE(changed.count("Gain"));
    EXPECT_DOUBLE_EQ(map->GetFloat(N("Gain")), 1.5);
    // Red's own storage keeps its 6.0, so switching the selector moved no gain value.
    EXPECT_DOUBLE_EQ(port->Get<double>(0x108), 6.0);
}

TEST_F(FixtureCamera, BitsOfOneWordReportEachOther)
{
    // Starts with a neighbouring bit set. Setting ReverseX must give 2 | 1 = 3; a write that did
    // not preserve the rest of the word would leave 1.
    port->Put<uint32_t>(0x030, 2);
    map->Watch(N("ImageFlagsReg"));
    // Watched so that its absence from the reports means its value stayed the same, and not merely
    // that nobody had asked about it.
    map->Watch(N("ReverseYBit"));
    map->SetBoolean(N("ReverseX"), true);
    const auto changed = TakeReported();
    EXPECT_TRUE(changed.count("ReverseX"));
    EXPECT_TRUE(changed.count("ImageFlagsReg"));
    EXPECT_FALSE(changed.count("ReverseYBit")) << "its bit kept its value";
    EXPECT_EQ(port->Get<uint32_t>(0x030), 3u);
}

TEST_F(FixtureCamera, PollSeesMemoryChangedBehindTheNodeMap)
{
    port->Put<double>(0x600, 41.25);
    // The register's polling time is 1000, and four polls of 200 add up to 800, so the new value
    // must go unnoticed until the fifth.
    for (int i = 0; i < 4; ++i) {
        map->Poll(200);
        EXPECT_TRUE(TakeReported().empty()) << "poll " << i;
    }
    map->Poll(200);
    const auto changed = TakeReported();
    EXPECT_TRUE(changed.count("DeviceTemperature"));
    EXPECT_TRUE(changed.count("DeviceTemperatureReg"));
    EXPECT_DOUBLE_EQ(map->GetFloat(N("DeviceTemperature")), 41.25);
    // Another full 1000 passes, but the value is still 41.25: a poll that comes due reports only a
    // difference.
    for (int i = 0; i < 5; ++i)
        map->Poll(200);
    EXPECT_TRUE(TakeReported().empty());
}

TEST_F(FixtureCamera, InOneHoldReadsAskTheDeviceAndAWatchStartsFromWhatTheyAnswered)
{
    const NodeIndex temperature = N("DeviceTemperature");
    port->Put<double>(0x600, 30.0);
    {
        // While the guard is held, values read earlier in the hold are not reused: the device
        // changes between two reads, and the second has to show it.
        NodeMapGuard guard(*map);
        EXPECT_DOUBLE_EQ(map->GetFloat(temperature), 30.0);
        port->Put<double>(0x600, 31.0);
        EXPECT_DOUBLE_EQ(map->GetFloat(temperature), 31.0) << "a read in the same hold asks again";
        port->Put<double>(0x600, 32.0);
        // The watcher was given 31: its change reports start there, so 32 is one.
        map->Watch(temperature);
    }
    TakeReported();
    // The invalidation makes the map compare 32 with its starting point. Had Watch taken a fresh
    // reading, that point would already be 32 and nothing would be reported.
    map->InvalidateNode(N("DeviceTemperatureReg"));
    EXPECT_TRUE(TakeReported().count("DeviceTemperature"));
}

TEST_F(FixtureCamera, InvalidationReportsWhatChanged)
{
    map->GetInteger(N("Height"));
    map->InvalidateMemory(0x010, 4);  // establishes what is known
    // Goes past the map, which cannot notice until the range is invalidated again.
    port->Put<uint32_t>(0x010, 100);
    map->InvalidateMemory(0x010, 4);
    const auto changed = TakeReported();
    for (const char* name : {"Height", "HeightReg", "PayloadSize", "OffsetY"})
        EXPECT_TRUE(changed.count(name)) << name;
    // A watched node is reported although nothing touched it before.
    map->Watch(N("Width"));
    // Only the register at 0x000 changes. Width's own value at 0x004 stays the same, so the report
    // concerns something Width derives from the sensor width.
    port->Put<uint32_t>(0x000, 4096);
    map->InvalidateNode(N("SensorWidthReg"));
    EXPECT_TRUE(TakeReported().count("Width"));
}

// Execute writes 1 to the command's register, and IsDone holds once the device has cleared it. A
// command that was never run counts as done. IsDone has to look at the device each time, because
// nothing tells the map about the clearing.
TEST_F(FixtureCamera, CommandExecuteAndDone)
{
    const NodeIndex start = N("AcquisitionStart");
    EXPECT_TRUE(map->IsDone(start));
    map->Execute(start);
    EXPECT_EQ(port->Get<uint32_t>(0x050), 1u);
    EXPECT_FALSE(map->IsDone(start));
    port->Put<uint32_t>(0x050, 0);  // the device finished
    EXPECT_TRUE(map->IsDone(start));
}

// A value node whose availability a register decides.
const char* const kGatedDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="G" VendorName="V" StandardNameSpace="None" SchemaMajorVersion="1"
  SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ToolTip="" ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Integer Name="Gated"><pValue>GatedReg</pValue><pIsAvailable>Gate</pIsAvailable></Integer>
  <IntReg Name="GatedReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Gate"><pValue>GateReg</pValue></Integer>
  <IntReg Name="GateReg"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="Device"/>
</RegisterDescription>
)";

// An answer about availability may be remembered within a hold, but not past an event that could
// alter it. Each case closes the gate in a different way after the node was read successfully, and
// the next read must be refused.
TEST(NodeMapAccess, AReadAsksAgainOnceTheNodesAvailabilityMayHaveChanged)
{
    struct Context {
        MemoryPort& port;
        NodeMap& map;
        // A reference to the optional itself, so that a case can release the lock and take it
        // again while the test keeps owning the guard.
        std::optional<NodeMapGuard>& hold;
        NodeIndex gate;
    };
    const struct {
        const char* what;
        std::function<void(Context&)> closeTheGate;
    } cases[] = {
        {"written through the node map", [](Context& c) { c.map.SetInteger(c.gate, 0); }},
        {"changed in the device, then invalidated",
         [](Context& c) {
             c.port.Put<uint32_t>(0x20, 0);
             c.map.InvalidateMemory(0x20, 4);
         }},
        {"changed in the device between two holds of the lock",
         [](Context& c) {
             // No invalidation follows here: the start of a new hold alone must make the map ask
             // again.
             c.port.Put<uint32_t>(0x20, 0);
             c.hold.reset();
             c.hold.emplace(c.map);
         }},
    };
    for (const auto& c : cases) {
        auto port = std::make_shared<MemoryPort>();
        port->Put<uint32_t>(0x10, 7);
        // The gate must be opened explicitly, since unwritten memory reads as zero and would make
        // the node unavailable from the start.
        port->Put<uint32_t>(0x20, 1);
        auto map = NodeMap::Create(port, kGatedDescription);
        const NodeIndex gated = *map->Find("Gated");
        // Taken before the first read and declared after the map, so that the guard is destroyed
        // before the map it refers to. Apart from the case that renews it, the reads before and
        // after the gate closes share one hold.
        std::optional<NodeMapGuard> hold(std::in_place, *map);
        // Together with the read below, this gives the map a good answer that it must not use
        // again once the gate is closed.
        ASSERT_EQ(map->Access(gated), AccessStatus::ReadWrite) << c.what;
        EXPECT_EQ(map->GetInteger(gated), 7) << c.what;
        Context context{*port, *map, hold, *map->Find("Gate")};
        c.closeTheGate(context);
        try {
            // The register at 0x10 still holds 7, so only a fresh look at the gate can lead to a
            // refusal.
            map->GetInteger(gated);
            ADD_FAILURE() << c.what << ": an unavailable node was read";
        } catch (const Error& e) {
            EXPECT_EQ(e.Code(), ErrorCode::AccessDenied) << c.what;
        }
        EXPECT_EQ(map->Access(gated), AccessStatus::NotAvailable) << c.what;
    }
}

}  // namespace
}  // namespace kestrel_genapi::test
