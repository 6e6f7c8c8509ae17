// Chunk and event ports: values read from the data attached last, unavailable without it,
// never written, and ordinary ports left as they are.
#include <gtest/gtest.h>

#include <memory>

#include "MemoryPort.h"
#include "kestrel_genapi/NodeMap.h"

namespace kestrel_genapi::test {
namespace {

// Three features of the same shape, an Integer over an IntReg, that differ in their port: the
// device, a chunk and an event. The identifiers are spelled unevenly on purpose of the checks
// below: " 0x1234 " has blanks and a prefix, while 9002 has no prefix and must still be read as
// hexadecimal.
const char* const kDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="W" VendorName="V" StandardNameSpace="None" SchemaMajorVersion="1"
  SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ToolTip="" ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root"><pFeature>Plain</pFeature><pFeature>ChunkValue</pFeature><pFeature>EventValue</pFeature></Category>
  <Integer Name="Plain"><pValue>PlainReg</pValue></Integer>
  <IntReg Name="PlainReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="Device"/>
  <Integer Name="ChunkValue"><pValue>ChunkValueReg</pValue></Integer>
  <IntReg Name="ChunkValueReg"><Address>4</Address><Length>2</Length><AccessMode>RW</AccessMode><pPort>ChunkPort</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Port Name='ChunkPort'><ChunkID> 0x1234 </ChunkID></Port>
  <Integer Name="EventValue"><pValue>EventValueReg</pValue></Integer>
  <IntReg Name="EventValueReg"><Address>0</Address><Length>1</Length><AccessMode>RO</AccessMode><pPort>EventPort</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="EventPort"><EventID>9002</EventID></Port>
</RegisterDescription>
)";

// One map goes through all the states in turn, so each step builds on the data attached before it.
TEST(DataWindows, ValuesComeFromTheAttachedDataOnly)
{
    auto port = std::make_shared<MemoryPort>();
    port->Put<uint32_t>(0x10, 77);
    auto map = NodeMap::Create(port, kDescription);
    const NodeIndex plain = *map->Find("Plain");
    const NodeIndex chunk = *map->Find("ChunkValue");
    const NodeIndex event = *map->Find("EventValue");
    // The event port must not appear in this list.
    EXPECT_EQ(map->ChunkIds(), std::vector<uint64_t>{0x1234});
    EXPECT_EQ(map->GetInteger(plain), 77);
    EXPECT_EQ(map->Access(chunk), AccessStatus::NotAvailable);
    EXPECT_EQ(map->Access(event), AccessStatus::NotAvailable);

    // The register covers bytes 4 and 5, big-endian, so 01 02 reads as 0x0102. The other chunk
    // holds 00 01 there and would give 1 if it were picked by mistake. The explicit lengths are
    // needed because the literals contain zero bytes.
    map->AttachChunks(
        {{0x99, std::string("\x00\x00\x00\x00\x00\x01", 6)}, {0x1234, std::string("\0\0\0\0\x01\x02", 6)}});
    EXPECT_EQ(map->GetInteger(chunk), 0x0102);
    // The register is declared RW, yet the write must throw, and the read after it must find the
    // old value.
    EXPECT_THROW(map->SetInteger(chunk, 5), Error);  // the camera's value, not ours
    EXPECT_EQ(map->GetInteger(chunk), 0x0102);
    EXPECT_EQ(map->Access(event), AccessStatus::NotAvailable);

    // A chunk shorter than its register reads as a failure, not beyond the copy.
    map->AttachChunks({{0x1234, std::string("\0\0\0\0\x01", 5)}});
    // Five bytes cover offset 4 but not offset 5, which the two-byte register also needs.
    EXPECT_THROW(map->GetInteger(chunk), Error);
    // The next buffer without that chunk makes it unavailable again.
    map->AttachChunks({});
    EXPECT_EQ(map->Access(chunk), AccessStatus::NotAvailable);

    // 0x9001 belongs to no port of the description, so attaching it must not wake the event node.
    map->AttachEvent(0x9001, std::string("\x05", 1));
    EXPECT_EQ(map->Access(event), AccessStatus::NotAvailable);
    map->AttachEvent(0x9002, std::string("\x2A", 1));
    EXPECT_EQ(map->Access(event), AccessStatus::ReadOnly);
    EXPECT_EQ(map->GetInteger(event), 42);
    // The device register still reads and writes through the port while chunks and events come and
    // go.
    EXPECT_EQ(map->GetInteger(plain), 77);
    map->SetInteger(plain, 78);
    EXPECT_EQ(port->Get<uint32_t>(0x10), 78u);
}

}  // namespace
}  // namespace kestrel_genapi::test
