/*
 * Tests how a description, plain or zipped, becomes a node map and how unusable ones are refused.
 * Zip builds archives in memory from Deflate, Put16 and Put32, and NodesOf loads a description and
 * returns its node count, by which zipped and plain forms are compared. Damaged archives are made
 * by changing bytes at offsets counted back from the end, so those tests depend on the exact
 * record sizes Zip writes. Document wraps small node lists for the tests of node kinds that do not
 * become nodes.
 */
#include "MemoryPort.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

namespace kestrel_genapi::test {
namespace {

// Writes the low byte first whatever the host's byte order, and drops bits above the sixteenth.
void Put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// The low half goes first, so 0x04034b50 comes out as the bytes 50 4B 03 04.
void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

struct ZipMember {
    std::string name;
    std::string data;
    // When false, the data is stored as it is and both size fields are equal.
    bool deflate = true;
};

std::string Deflate(const std::string& data)
{
    z_stream stream{};
    // Negative window bits give a raw deflate stream without zlib's own header and checksum, which
    // is the form a zip member holds.
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can reach
    // the end of the stream.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // The buffer was sized for the worst case; this cuts it to the bytes written.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A minimal archive writer, as a camera's description archive is laid out.
std::string Zip(const std::vector<ZipMember>& members)
{
    std::string archive;
    std::string directory;
    for (const ZipMember& m : members) {
        const std::string body = m.deflate ? Deflate(m.data) : m.data;
        // The checksum covers the uncompressed data, also for a deflated member.
        const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size()));
        // Must be taken before the member's header is appended, since the directory entry points
        // to that header.
        const uint32_t offset = static_cast<uint32_t>(archive.size());
        // These 26 bytes are the same in the local header and in the directory entry. With its
        // other fields the directory entry comes to 46 bytes before the name, a number the damage
        // test relies on.
        auto common = [&](std::string& out) {
            Put16(out, 20);
            Put16(out, 0);
            Put16(out, m.deflate ? 8 : 0);
            Put32(out, 0);
            Put32(out, crc);
            Put32(out, static_cast<uint32_t>(body.size()));
            Put32(out, static_cast<uint32_t>(m.data.size()));
            Put16(out, static_cast<uint32_t>(m.name.size()));
            Put16(out, 0);
        };
        Put32(archive, 0x04034b50);
        common(archive);
        archive += m.name;
        archive += body;
        Put32(directory, 0x02014b50);
        Put16(directory, 20);
        common(directory);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put32(directory, 0);
        Put32(directory, offset);
        directory += m.name;
    }
    // Must be read before the directory is appended, as it is where the directory starts.
    const uint32_t directoryOffset = static_cast<uint32_t>(archive.size());
    archive += directory;
    // The closing record is 22 bytes long and has no comment behind it, so it can be located from
    // the end of the archive.
    Put32(archive, 0x06054b50);
    Put16(archive, 0);
    Put16(archive, 0);
    // The count is written twice, for this disk and for the whole archive, which are the same
    // here.
    Put16(archive, static_cast<uint32_t>(members.size()));
    Put16(archive, static_cast<uint32_t>(members.size()));
    Put32(archive, static_cast<uint32_t>(directory.size()));
    Put32(archive, directoryOffset);
    Put16(archive, 0);
    return archive;
}

// An Error from a refused description passes through to the caller.
size_t NodesOf(const std::string& description)
{
    return NodeMap::Create(std::make_shared<MemoryPort>(), description)->NodeCount();
}

TEST(Description, ZippedDescriptionsGiveTheSameNodes)
{
    const std::string xml = ReadFile(GENAPI_FIXTURE);
    const size_t plain = NodesOf(xml);
    // Guards the comparisons below, which would also hold if both forms gave next to nothing.
    EXPECT_GT(plain, 50u);
    EXPECT_EQ(NodesOf(Zip({{"camera.xml", xml, true}})), plain);
    // Covers the upper-case extension and a stored member; the next line adds an unrelated member
    // and a folder in the name.
    EXPECT_EQ(NodesOf(Zip({{"camera.XML", xml, false}})), plain);
    EXPECT_EQ(NodesOf(Zip({{"readme.txt", "not this one", true}, {"dir/camera.xml", xml, true}})), plain);
}

TEST(Description, DamagedOrUnusableDescriptionsAreRefused)
{
    const std::string xml = ReadFile(GENAPI_FIXTURE);
    const std::string good = Zip({{"camera.xml", xml, true}});
    std::string badDirectoryChecksum = Zip({{"camera.xml", xml, false}});
    // Going back 22 bytes for the closing record, 10 for the name "camera.xml" and 46 for the
    // entry's fixed part reaches the start of the directory entry; its checksum is at 16. The
    // local header keeps the right checksum, so the directory's copy has to be checked.
    badDirectoryChecksum[badDirectoryChecksum.size() - 22 - 10 - 46 + 16] ^= 0x01;
    std::string hugeSize = good;
    // The uncompressed size is at 24 in the same entry. Four bytes of FF claim 4294967295 bytes,
    // while the compressed data remains intact.
    const size_t sizeField = good.size() - 22 - 10 - 46 + 24;
    for (int k = 0; k < 4; ++k)
        hugeSize[sizeField + k] = '\xFF';
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"no GenICam document", "this is not xml"},
        {"cut document", xml.substr(0, xml.size() / 2)},
        {"truncated archive", good.substr(0, good.size() / 2)},
        {"only a header", std::string("PK\x03\x04", 4)},
        {"two xml files", Zip({{"a.xml", xml, true}, {"b.xml", xml, true}})},
        {"no xml file", Zip({{"a.txt", xml, true}})},
        {"checksum", badDirectoryChecksum},
        {"size beyond bound", hugeSize},
    };
    for (const auto& [what, description] : cases) {
        try {
            NodesOf(description);
            // Does not end the test, so the remaining cases still run and each is reported by
            // name.
            ADD_FAILURE() << what << " was accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.Code(), ErrorCode::InvalidArgument) << what;
        }
    }
}

TEST(Description, AravisMessagesGoToTheSinkNotTheTerminal)
{
    std::vector<std::string> messages;
    std::mutex mutex;
    // The sink refers to locals of this test, so it has to be taken out with SetLogSink(nullptr)
    // before they go out of scope.
    SetLogSink([&](int, const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(message);
    });
    // The capture spans both failing loads and is ended before the checks, so output of the checks
    // themselves is not counted.
    testing::internal::CaptureStderr();
    EXPECT_THROW(NodesOf("<RegisterDescription><Integer Name=\"Broken\"><pValue>"), Error);
    EXPECT_THROW(NodesOf("not xml at all"), Error);
    const std::string printed = testing::internal::GetCapturedStderr();
    SetLogSink(nullptr);
    EXPECT_EQ(printed, "");
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_FALSE(messages.empty());
}

TEST(Description, PortFailuresAreErrorsNotCrashes)
{
    auto port = std::make_shared<MemoryPort>();
    auto map = NodeMap::Create(port, ReadFile(GENAPI_FIXTURE));
    port->FailReads(true);
    try {
        map->GetInteger(*map->Find("Width"));
        ADD_FAILURE() << "read through a failing port succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.Code(), ErrorCode::Io);
    }
    // Setting a value must fail as well while only reads are failing.
    EXPECT_THROW(map->SetInteger(*map->Find("Width"), 512), Error);
    port->FailReads(false);
    // The same map works again once the port does. The zero shows that neither the refused 512 nor
    // the earlier failure was kept.
    EXPECT_EQ(map->GetInteger(*map->Find("Width")), 0);
}

}  // namespace
}  // namespace kestrel_genapi::test

namespace kestrel_genapi::test {
namespace {

// Adds the Device port itself, so a body may refer to it and must not declare it again.
std::string Document(const std::string& body)
{
    return R"(<?xml version="1.0"?>
<RegisterDescription ModelName="M" VendorName="V" StandardNameSpace="None" SchemaMajorVersion="1"
 SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
 ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_1">)" +
           body + "\n<Port Name=\"Device\"/>\n</RegisterDescription>\n";
}

TEST(ArvGcGaps, KindsArvGcDropsAreAbsentAndTheirUsersFailCleanly)
{
    const std::string xml = Document(R"(
  <Category Name="Root">
    <pFeature>Kept</pFeature><pFeature>Key</pFeature><pFeature>Smart</pFeature>
    <pFeature>Rom</pFeature><pFeature>Text</pFeature><pFeature>Lock</pFeature><pFeature>Plain</pFeature>
  </Category>
  <Integer Name="Kept"><pValue>Key</pValue></Integer>
  <IntKey Name="Key"><pPort>Device</pPort></IntKey>
  <SmartFeature Name="Smart"><FeatureID>0</FeatureID><pPort>Device</pPort></SmartFeature>
  <ConfRom Name="Rom"><Unit>0</Unit></ConfRom>
  <TextDesc Name="Text"><Unit>0</Unit></TextDesc>
  <AdvFeatureLock Name="Lock"><pPort>Device</pPort></AdvFeatureLock>
  <Node Name="Plain"/>)");
    auto map = NodeMap::Create(std::make_shared<MemoryPort>(), xml);
    for (const char* dropped : {"Key", "Smart", "Rom", "Text", "Lock", "Plain"})
        EXPECT_FALSE(map->Find(dropped)) << dropped;
    // Root lists seven features, but Kept is the only one that becomes a node. Its pValue names
    // the absent Key, so it is a node whose link leads nowhere.
    const NodeIndex kept = *map->Find("Kept");
    EXPECT_EQ(map->CategoryFeatures(*map->Find("Root")), std::vector<NodeIndex>{kept});
    EXPECT_TRUE(map->IsFeature(kept));
    try {
        map->GetInteger(kept);
    } catch (const Error&) {
        // Failing is fine; crashing or hanging is not.
    }
    // Unlike the read above, this must not throw.
    map->Access(kept);
}

TEST(ArvGcGaps, EventPortNodesFailAsErrors)
{
    const std::string xml = Document(R"(
  <Category Name="Root"><pFeature>EventTestTimestamp</pFeature></Category>
  <IntReg Name="EventTestTimestamp">
    <Address>0</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>EventPort</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <Port Name="EventPort"><EventID>9006</EventID></Port>)");
    auto map = NodeMap::Create(std::make_shared<MemoryPort>(), xml);
    const NodeIndex node = *map->Find("EventTestTimestamp");
    // No event has been attached, so there is nothing to read the timestamp from; asking for the
    // access status still has to give an answer.
    EXPECT_THROW(map->GetInteger(node), Error);
    EXPECT_NO_THROW(map->Access(node));
}

}  // namespace
}  // namespace kestrel_genapi::test
