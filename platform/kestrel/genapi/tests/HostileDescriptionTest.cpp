// Descriptions and register values a camera may send that must neither crash, hang nor
// exhaust memory: each is refused with a clear error, and the rest of the map still works.
#include "MemoryPort.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>

namespace kestrel_genapi::test {
namespace {

// Puts the given nodes behind a small sound part: Plain reads the four-byte register at 0x10.
// Tests read Plain to show that the rest of the map still works. The text is inserted unescaped,
// and the names Device, Plain and PlainReg are taken.
std::string HostileDocument(const std::string& nodes)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="H" VendorName="V" StandardNameSpace="None" SchemaMajorVersion="1"
  SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ToolTip="" ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Port Name="Device"/>
  <Integer Name="Plain"><pValue>PlainReg</pValue></Integer>
  <IntReg Name="PlainReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
)" + nodes +
           "</RegisterDescription>\n";
}

// The extent is raw XML for address and length, so a caller can pass a fixed address, a pAddress
// link or a nested formula.
std::string IntReg(const std::string& name, const std::string& extent, const std::string& port = "Device")
{
    return "<IntReg Name=\"" + name + "\">" + extent + "<AccessMode>RW</AccessMode><pPort>" + port +
           "</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>\n";
}

// The error a refused read gives, or nothing where the read succeeded.
std::optional<Error> ReadError(NodeMap& map, NodeIndex node)
{
    try {
        // The getter has to suit the node type for the error to be about the node and not about
        // the call; types without a case of their own are read as integers. Exceptions other than
        // Error pass through and fail the test.
        switch (map.Type(node)) {
            case NodeType::String:
                map.GetString(node);
                break;
            case NodeType::Float:
                map.GetFloat(node);
                break;
            default:
                map.GetInteger(node);
        }
    } catch (const Error& e) {
        return e;
    }
    return std::nullopt;
}

// The nodes go into HostileDocument, and the reason is matched as a part of the error text, so its
// wording can grow around it.
struct RefusedCase {
    const char* what;
    std::string nodes;
    const char* refused;  // a node that must be refused
    const char* because;  // text of the reason
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.what;
}

class RefusedLinks : public ::testing::TestWithParam<RefusedCase> {};

// Creating the map succeeds although it holds a bad node. That node reports NotAvailable before
// anything is read, and a read then gives AccessDenied together with the reason.
TEST_P(RefusedLinks, AreRefusedAtLoadWhileTheRestWorks)
{
    auto port = std::make_shared<MemoryPort>();
    port->Put<uint32_t>(0x10, 5);
    auto map = NodeMap::Create(port, HostileDocument(GetParam().nodes));
    // A refused node must still be found by name, or this would read an empty optional.
    const NodeIndex node = *map->Find(GetParam().refused);
    EXPECT_EQ(map->Access(node), AccessStatus::NotAvailable);
    const auto error = ReadError(*map, node);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Code(), ErrorCode::AccessDenied);
    EXPECT_NE(std::string(error->what()).find(GetParam().because), std::string::npos) << error->what();
    // The first case gives its self-naming node a PollingTime, so polling must come back without
    // following the cycle.
    map->Poll(1000);
    EXPECT_EQ(map->GetInteger(*map->Find("Plain")), 5);
}

// Builds length + 1 nodes: Chain(2) gives C0 to C1 to C2, and C2 reads PlainReg. The far end is
// sound, so only the number of links can be the reason for a refusal.
std::string Chain(int length)
{
    std::string nodes;
    for (int i = 0; i < length; ++i)
        nodes +=
            "<Integer Name=\"C" + std::to_string(i) + "\"><pValue>C" + std::to_string(i + 1) + "</pValue></Integer>\n";
    return nodes + "<Integer Name=\"C" + std::to_string(length) + "\"><pValue>PlainReg</pValue></Integer>\n";
}

// The cycles run through each kind of link used here: pValue, pIsAvailable, pAddress, pVariable
// and a formula nested in a register. The cases that refuse Reader have a sound value of their own
// and are refused for a node they depend on. In the last one that node is a block of 134217728
// bytes, which is 128 MiB.
INSTANTIATE_TEST_SUITE_P(
    Hostile, RefusedLinks,
    ::testing::Values(
        RefusedCase{"pValue naming itself, polled",
                    "<Integer Name=\"Self\"><pValue>Self</pValue><PollingTime>10</PollingTime></Integer>", "Self",
                    "form a cycle"},
        RefusedCase{"pValue cycle",
                    "<Integer Name=\"A\"><pValue>B</pValue></Integer><Integer Name=\"B\"><pValue>A</pValue></Integer>",
                    "A", "form a cycle"},
        RefusedCase{"a node reading a cycle",
                    "<Integer Name=\"A\"><pValue>B</pValue></Integer><Integer Name=\"B\"><pValue>A</pValue></Integer>"
                    "<Integer Name=\"Reader\"><pValue>PlainReg</pValue><pIsAvailable>A</pIsAvailable></Integer>",
                    "Reader", "form a cycle"},
        RefusedCase{"pAddress naming itself", IntReg("R", "<pAddress>R</pAddress><Length>4</Length>"), "R",
                    "form a cycle"},
        RefusedCase{
            "pVariable cycle",
            "<IntSwissKnife Name=\"X\"><pVariable Name=\"V\">Y</pVariable><Formula>V+1</Formula></IntSwissKnife>"
            "<IntSwissKnife Name=\"Y\"><pVariable Name=\"V\">X</pVariable><Formula>V+1</Formula></IntSwissKnife>",
            "X", "form a cycle"},
        RefusedCase{"cycle through a register's own address formula",
                    IntReg("S",
                           "<Address>0</Address><IntSwissKnife><pVariable Name=\"V\">S</pVariable>"
                           "<Formula>V</Formula></IntSwissKnife><Length>4</Length>"),
                    "S", "form a cycle"},
        RefusedCase{"chain of 3000 pValue links", Chain(3000), "C0", "deeper than"},
        RefusedCase{"integer register of 4 GiB", IntReg("Huge", "<Address>0</Address><Length>4294967295</Length>"),
                    "Huge", "length"},
        RefusedCase{"block register beyond 64 MiB",
                    "<Register Name=\"Block\"><Address>0</Address><Length>134217728</Length><AccessMode>RO</AccessMode>"
                    "<pPort>Device</pPort></Register><Integer Name=\"Reader\"><pValue>PlainReg</pValue>"
                    "<pIsImplemented>Block</pIsImplemented></Integer>",
                    "Reader", "length"}));

TEST(HostileDescription, ALinkChainWithinTheDepthLimitIsServed)
{
    auto port = std::make_shared<MemoryPort>();
    port->Put<uint32_t>(0x10, 9);
    auto map = NodeMap::Create(port, HostileDocument(Chain(3000)));
    // C2980 is 20 links from the end of the chain and C0 is 3000. Depth is therefore counted from
    // each node, and the tail of an overlong chain still works.
    EXPECT_EQ(map->GetInteger(*map->Find("C2980")), 9);
    EXPECT_EQ(map->Access(*map->Find("C0")), AccessStatus::NotAvailable);
}

// Categories that list themselves, each other or Root, or nest 100,000 deep: the map loads,
// a category never lists itself, and the walks over the categories (the features they make,
// the settings store's order) end with each feature once.
TEST(HostileDescription, CategoriesInALoopOrWithoutEndAreWalkedOnce)
{
    // Each letter names one listed feature, with 'R' standing for Root, so "AR" lists A and Root.
    auto category = [](const std::string& name, const std::string& features) {
        std::string xml = "<Category Name=\"" + name + "\">";
        for (char f : features) {
            xml += std::string("<pFeature>") + (f == 'R' ? "Root" : std::string(1, f)) + "</pFeature>";
        }
        return xml + "</Category>\n";
    };
    // Root lists A, S and D. A and B list each other, B also leads back to Root, and S lists
    // itself. F hangs below A, inside the loop.
    std::string nodes = category("Root", "ASD") + category("A", "BF") + category("B", "AR") + category("S", "S") +
                        "<Integer Name=\"F\"><Streamable>Yes</Streamable><Value>3</Value></Integer>\n";
    // D opens the deep nest, which runs from D0 to D99999; the last one names D100000, which does
    // not exist.
    nodes += "<Category Name=\"D\"><pFeature>D0</pFeature></Category>\n";
    for (int i = 0; i < 100000; ++i) {
        nodes += "<Category Name=\"D" + std::to_string(i) + "\"><pFeature>D" + std::to_string(i + 1) +
                 "</pFeature></Category>\n";
    }
    auto map = NodeMap::Create(std::make_shared<MemoryPort>(), HostileDocument(nodes));
    const NodeIndex self = *map->Find("S");
    EXPECT_TRUE(map->CategoryFeatures(self).empty());
    // A's link survives although A and B form a loop; what S loses is a link to itself.
    EXPECT_EQ(map->CategoryFeatures(*map->Find("B")).front(), *map->Find("A"));
    EXPECT_TRUE(map->IsFeature(*map->Find("F")));
    // The innermost category counts as a feature, so the walk goes all the way down and does not
    // stop at some depth.
    EXPECT_TRUE(map->IsFeature(*map->Find("D99999")));
    std::ostringstream out;
    map->Store(out);
    const std::string stored = out.str();
    // F can be reached again and again through the loop of A, B and Root, yet its line may stand
    // in the file once. The second search starts behind the first hit.
    const auto first = stored.find("F\t3\n");
    ASSERT_NE(first, std::string::npos) << stored.substr(0, 400);
    EXPECT_EQ(stored.find("F\t3\n", first + 1), std::string::npos);
}

// What GLib itself reports while this lives. GLib complains when a library we drive
// releases something twice; the harm follows only once the memory is reused.
class GlibComplaints {
public:
    // The handler is given the address of this object, so the object must stay where it is while
    // the handler is installed. Only critical messages and warnings of the "GLib" domain are
    // collected.
    GlibComplaints()
        : id_(g_log_set_handler("GLib", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                                Collect, this))
    {
    }
    // Must happen before the object goes, since Collect appends to all_.
    ~GlibComplaints() { g_log_remove_handler("GLib", id_); }
    std::string All() const { return all_; }

private:
    static void Collect(const gchar*, GLogLevelFlags, const gchar* message, gpointer self)
    {
        // A null message is recorded as an empty line, so it still makes All() differ from "".
        static_cast<GlibComplaints*>(self)->all_ += std::string(message ? message : "") + "\n";
    }
    guint id_;
    std::string all_;
};

// With a prolog this broken libxml2 reports the end of the document but never its start;
// Aravis's parser then releases the table of the parse before it a second time.
TEST(HostileDescription, BrokenProloguesAreRefusedWithoutHarmToTheParseBefore)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    const std::string good = HostileDocument("");
    // The declaration is cut off by its length and replaced by each broken one, so the document
    // must really begin with it.
    ASSERT_EQ(good.compare(0, declaration.size(), declaration), 0);
    const std::string body = good.substr(declaration.size());
    // Each entry is broken in one respect, so a failing case points to a single rule.
    const std::vector<std::pair<const char*, std::string>> prologues = {
        {"unknown attribute", "<?xml version=\"1.0\" encodingx=\"utf-8\"?>"},
        {"no version", "<?xml encoding=\"utf-8\"?>"},
        {"standalone neither yes nor no", "<?xml version=\"1.0\" standalone=\"maybe\"?>"},
        {"declaration not closed", "<?xml version=\"1.0\" encoding=\"utf-8\">"},
        {"no blank between attributes", "<?xml version=\"1.0\"encoding=\"utf-8\"?>"},
        {"declared encoding the text does not have", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"},
    };
    auto port = std::make_shared<MemoryPort>();
    port->Put<uint32_t>(0x10, 5);
    // Lives across all the rounds, so a complaint raised by the next good load is caught as well
    // as one raised by the broken load itself.
    GlibComplaints complaints;
    for (const auto& [what, prologue] : prologues) {
        // Repeated in every round, so that each broken prologue follows a successful parse.
        NodeMap::Create(port, good);  // the parse whose table is at stake
        try {
            NodeMap::Create(port, prologue + body);
            ADD_FAILURE() << what << " was accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.Code(), ErrorCode::InvalidArgument) << what;
            EXPECT_NE(std::string(e.what()).find("not well-formed XML: "), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(complaints.All(), "");
    // A last good load and a read of the value 5 show that the rounds left later parses unharmed.
    auto map = NodeMap::Create(port, good);
    EXPECT_EQ(map->GetInteger(*map->Find("Plain")), 5);
}

// The values a and b are written to the nodes A and B before the formula is read. The result is
// held as a double, which represents INT64_MIN exactly; kMin + 1 rounds to the same double on both
// sides of the comparison.
struct FormulaCase {
    const char* node;
    int64_t a;
    int64_t b;
    double expected;
};

// The evaluator divides int64 values as they come; INT64_MIN / -1 traps the process.
TEST(HostileDescription, FormulasThatWouldTrapAnswerAndTheOthersKeepTheirResult)
{
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // The divisor takes a different form in each formula: a plain variable, a negated power, a
    // bracket, a function call, a floating-point product's remainder and a converter. The guard
    // has to find where each divisor ends without changing how the formula is otherwise evaluated.
    const std::string nodes = R"(
  <Integer Name="A"><Value>0</Value></Integer>
  <Integer Name="B"><Value>1</Value></Integer>
  <IntSwissKnife Name="Rem"><pVariable Name="A">A</pVariable><pVariable Name="B">B</pVariable><Formula>A % B</Formula></IntSwissKnife>
  <IntSwissKnife Name="Div"><pVariable Name="A">A</pVariable><pVariable Name="B">B</pVariable><Formula>A/B</Formula></IntSwissKnife>
  <IntSwissKnife Name="Nested"><pVariable Name="A">A</pVariable><pVariable Name="B">B</pVariable><Formula>(A / -B ** 1 * 2) % (B % 7)</Formula></IntSwissKnife>
  <IntSwissKnife Name="Paren"><pVariable Name="A">A</pVariable><pVariable Name="B">B</pVariable><Formula>A/(B+0) + 1</Formula></IntSwissKnife>
  <SwissKnife Name="Call"><pVariable Name="A">A</pVariable><pVariable Name="B">B</pVariable><Formula>A/SQRT(B) + 1</Formula></SwissKnife>
  <SwissKnife Name="FloatRem"><pVariable Name="A">A</pVariable><pVariable Name="B">B</pVariable><Formula>(A*1.5) % (B/2)</Formula></SwissKnife>
  <IntConverter Name="Conv"><pVariable Name="B">B</pVariable><FormulaTo>FROM/B</FormulaTo><FormulaFrom>TO/B</FormulaFrom><pValue>A</pValue></IntConverter>
)";
    auto map = NodeMap::Create(std::make_shared<MemoryPort>(), HostileDocument(nodes));
    // Integer results are cut towards zero, and a remainder takes the sign of the dividend: -9 / 4
    // is -2 and -7 % 3 is -1. Division by SQRT stays in floating point, so 9 / 2 + 1 is 5.5. Conv
    // is read through FormulaFrom, where 12 / 4 gives 3.
    const std::vector<FormulaCase> cases = {
        {"Rem", kMin, -1, 0},
        {"Rem", 7, 3, 1},
        {"Rem", -7, 3, -1},
        {"Div", kMin, -1, static_cast<double>(kMin)},  // wraps
        {"Div", 7, -1, -7},
        {"Div", 7, 2, 3},
        {"Div", -9, 4, -2},
        {"Nested", 100, 1, 0},   // (100 / -1 * 2) % 1
        {"Nested", 100, -1, 0},  // (100 / 1 * 2) % -1
        {"Nested", 100, 6, -2},  // (-16 * 2) % 6
        {"Paren", kMin, -1, static_cast<double>(kMin + 1)},
        {"Paren", 9, -2, -3},
        {"Call", 9, 4, 5.5},
        {"FloatRem", -8000000000000000000, -2, 0},  // divisor -1 after truncation
        {"FloatRem", 8, 6, 0},                      // 12 % 3
        {"FloatRem", 5, 6, 1},                      // 7.5 % 3 in integers
        {"Conv", kMin, -1, static_cast<double>(kMin)},
        {"Conv", 12, 4, 3},
    };
    // All cases share one map, so each pair of writes must make the formula be worked out again
    // and not answered from an earlier result.
    for (const FormulaCase& c : cases) {
        map->SetInteger(*map->Find("A"), c.a);
        map->SetInteger(*map->Find("B"), c.b);
        const NodeIndex node = *map->Find(c.node);
        // SwissKnife nodes are read as floats and the integer kinds as integers, since the getter
        // has to match the type.
        const double value =
            map->Type(node) == NodeType::Float ? map->GetFloat(node) : static_cast<double>(map->GetInteger(node));
        EXPECT_EQ(value, c.expected) << c.node << " with A=" << c.a << ", B=" << c.b;
    }
}

// The divisor guarded is the one found in the text; a formula with an operand or an operator
// missing is read another way by the evaluator, so it is refused rather than trusted.
TEST(HostileDescription, FormulasMissingAnOperandOrAnOperatorAreRefused)
{
    // They have, in turn, a leading operator, a missing operator, an unclosed bracket, a bracket
    // too many, nothing after the slash, a comma in place of an operand and a condition with no
    // operand.
    const char* const formulas[] = {"%A  B + A / B", "A B / B", "(A / B", "A / B)", "A /", "A / , B", "A ? / B : 1"};
    // With these values A / B is INT64_MIN / -1, so a formula that got through to the evaluator as
    // a division would stop the whole test program.
    std::string nodes = R"(
  <Integer Name="A"><Value>-9223372036854775808</Value></Integer>
  <Integer Name="B"><Value>-1</Value></Integer>)";
    // The index in the array becomes the node name, F0 to F6, which the loop below uses again.
    for (size_t i = 0; i < std::size(formulas); ++i) {
        nodes += "<IntSwissKnife Name=\"F" + std::to_string(i) +
                 "\"><pVariable Name=\"A\">A</pVariable><pVariable Name=\"B\">B</pVariable><Formula>" + formulas[i] +
                 "</Formula></IntSwissKnife>";
    }
    // A sound formula with a bracket, a unary minus and a function call, so that the check for
    // missing operands is not too strict. With these values the divisor -(B) is 1.
    nodes += R"(<IntSwissKnife Name="Sound"><pVariable Name="A">A</pVariable><pVariable Name="B">B</pVariable>
      <Formula>(A + 1) / -(B) + ABS(B)</Formula></IntSwissKnife>)";
    auto map = NodeMap::Create(std::make_shared<MemoryPort>(), HostileDocument(nodes));
    for (size_t i = 0; i < std::size(formulas); ++i) {
        EXPECT_THROW(map->GetInteger(*map->Find("F" + std::to_string(i))), Error) << formulas[i];
    }
    EXPECT_NO_THROW(map->GetInteger(*map->Find("Sound")));
}

// Sparse memory that also remembers how much each read asked for.
class RecordingPort : public MemoryPort {
public:
    // The size is noted before the read is passed on, so a read that fails counts as well.
    bool Read(uint64_t address, void* data, size_t size) override
    {
        largest = std::max(largest, size);
        return MemoryPort::Read(address, data, size);
    }
    // Keeps the maximum over all reads until a test sets it back to zero.
    size_t largest = 0;
};

TEST(HostileDescription, LengthsTheDeviceStatesAreCappedBeforeAnythingIsAllocated)
{
    // Text takes its length through Length from the register at 0x100, so the device decides it at
    // run time and no check of the description alone can bound it.
    const std::string nodes = IntReg("LengthReg", "<Address>0x100</Address><Length>4</Length>") +
                              "<Integer Name=\"Length\"><pValue>LengthReg</pValue></Integer>"
                              "<StringReg Name=\"Text\"><Address>0x200</Address><pLength>Length</pLength>"
                              "<AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>"
                              "<Register Name=\"Block\"><Address>0x1000</Address><Length>16777216</Length>"
                              "<AccessMode>RO</AccessMode><pPort>Device</pPort></Register>";
    auto port = std::make_shared<RecordingPort>();
    // Makes the device state a length of 4294967295, one byte short of 4 GiB.
    port->Put<uint32_t>(0x100, 0xFFFFFFFFu);
    auto map = NodeMap::Create(port, HostileDocument(nodes));
    const NodeIndex text = *map->Find("Text");
    EXPECT_EQ(map->Access(text), AccessStatus::NotAvailable);
    const auto error = ReadError(*map, text);
    ASSERT_TRUE(error);
    EXPECT_NE(std::string(error->what()).find("length of 4294967295"), std::string::npos) << error->what();

    // A sane length later is served, unterminated text cut at the register's end.
    port->Put<uint32_t>(0x100, 4);
    // Little-endian, this word is the text "abcd", and the next word is "eeee" with no zero
    // between them. Reading past the four stated bytes would show as extra letters. The map is the
    // one that refused the text before, so the length has to be read again.
    port->Put<uint32_t>(0x200, 0x64636261u);
    port->Put<uint32_t>(0x204, 0x65656565u);
    EXPECT_EQ(map->GetString(text), "abcd");

    // Reading 4 bytes of a 16 MiB block reads 4 bytes.
    port->largest = 0;
    // The maximum was reset just above, because earlier reads would otherwise count towards the
    // check.
    uint32_t head = 0;
    map->ReadRegister(*map->Find("Block"), &head, sizeof head);
    EXPECT_LE(port->largest, sizeof head);
}

// An empty string is a valid value, so a failed read must be told apart from it by throwing. The
// final read does return "", from memory in which nothing was put.
TEST(HostileDescription, FailedStringReadsAreErrorsNotStaleBuffers)
{
    const std::string nodes =
        "<StringReg Name=\"Text\"><Address>0x200</Address><Length>64</Length>"
        "<AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>"
        "<StringReg Name=\"Portless\"><Address>0x200</Address><Length>64</Length>"
        "<AccessMode>RO</AccessMode></StringReg>";
    auto port = std::make_shared<MemoryPort>();
    auto map = NodeMap::Create(port, HostileDocument(nodes));
    port->FailReads(true);
    EXPECT_THROW(map->GetString(*map->Find("Text")), Error);
    port->FailReads(false);
    // The port works again at this point, so the error comes from the missing pPort.
    EXPECT_THROW(map->GetString(*map->Find("Portless")), Error);
    EXPECT_EQ(map->GetString(*map->Find("Text")), "");
}

// Two chunk ports: a register of one must never read the other's chunk, nor fall through to
// the device past the last window.
TEST(HostileDescription, ChunkWindowsAnswerOnlyTheirOwnAddresses)
{
    // Each chunk attached below is four bytes long, so an address of 0x100000000 lies outside
    // both. Beyond tries it on the first port and PastLast on the second, while Moving takes its
    // address from a node that can be changed later.
    const std::string nodes =
        "<Port Name=\"ChunkA\"><ChunkID>A</ChunkID></Port><Port Name=\"ChunkB\"><ChunkID>B</ChunkID></Port>" +
        IntReg("Own", "<Address>0</Address><Length>4</Length>", "ChunkA") +
        IntReg("Beyond", "<Address>0x100000000</Address><Length>4</Length>", "ChunkA") +
        IntReg("PastLast", "<Address>0x100000000</Address><Length>4</Length>", "ChunkB") +
        "<Integer Name=\"Offset\"><Value>0</Value></Integer>" +
        IntReg("Moving", "<pAddress>Offset</pAddress><Length>4</Length>", "ChunkA");
    auto map = NodeMap::Create(std::make_shared<MemoryPort>(), HostileDocument(nodes));
    // The chunks hold 1 and 2, so reading the wrong one gives a different value.
    map->AttachChunks({{0xA, std::string("\x01\0\0\0", 4)}, {0xB, std::string("\x02\0\0\0", 4)}});
    EXPECT_EQ(map->GetInteger(*map->Find("Own")), 1);
    EXPECT_EQ(map->GetInteger(*map->Find("Moving")), 1);
    for (const char* name : {"Beyond", "PastLast"}) {
        EXPECT_EQ(map->Access(*map->Find(name)), AccessStatus::NotAvailable) << name;
        EXPECT_THROW(map->GetInteger(*map->Find(name)), Error) << name;
    }
    // Moving was readable a moment ago at offset 0. Its address has to be checked at each read,
    // since a check at load saw only the old offset.
    map->SetInteger(*map->Find("Offset"), 0x100000000);
    EXPECT_THROW(map->GetInteger(*map->Find("Moving")), Error);
}

// Each letter of the last argument is the name of one selected node, so "FT" selects F and T. The
// range is raw XML with the value, its limits and, where wanted, an increment.
std::string Selector(const std::string& name, const std::string& range, const std::string& selected)
{
    std::string links;
    for (char c : selected)
        links += std::string("<pSelected>") + c + "</pSelected>";
    return "<Integer Name=\"" + name + "\"><Streamable>Yes</Streamable>" + range + links + "</Integer>";
}

// The expected line is written with its tab and newline, so the whole value has to match and not
// just its first digits.
struct SelectorCase {
    const char* what;
    std::string nodes;
    const char* line;  // a line the stored file must hold
};

// Selector walks near the limits of int64 and selectors that select each other.
TEST(HostileDescription, SettingsStoreWalksEverySelectorWithinBounds)
{
    // Every selector below selects F, which gives the store a reason to walk the selector's range.
    const std::string feature = "<Integer Name=\"F\"><Streamable>Yes</Streamable><Value>3</Value></Integer>";
    // The first range has three values and ends at INT64_MAX, where one more step would overflow.
    // With an increment of 5 the walk goes from ...800 to ...805 and must stop, as ...810 is past
    // the maximum. The full int64 range cannot be walked, so the current value -5 is expected.
    // Eight selectors of 16 values each would make 16^8, or 4294967296, combinations, and the
    // store still has to finish.
    const std::vector<SelectorCase> cases = {
        {"range ending at INT64_MAX",
         Selector("S", "<Value>9223372036854775805</Value><Min>9223372036854775805</Min><Max>9223372036854775807</Max>",
                  "F"),
         "S\t9223372036854775807\n"},
        {"range of all int64",
         Selector("S", "<Value>-5</Value><Min>-9223372036854775808</Min><Max>9223372036854775807</Max>", "F"),
         "S\t-5\n"},
        {"increment past the end",
         Selector("S",
                  "<Value>9223372036854775800</Value><Min>9223372036854775800</Min>"
                  "<Max>9223372036854775807</Max><Inc>5</Inc>",
                  "F"),
         "S\t9223372036854775805\n"},
        {"selectors selecting each other",
         Selector("S", "<Value>0</Value><Min>0</Min><Max>15</Max>", "FT") +
             Selector("T", "<Value>0</Value><Min>0</Min><Max>15</Max>", "FS"),
         "T\t15\n"},
        {"eight selectors selecting each other",
         Selector("S", "<Value>0</Value><Min>0</Min><Max>15</Max>", "FTUVWXYZ") +
             Selector("T", "<Value>0</Value><Min>0</Min><Max>15</Max>", "FSUVWXYZ") +
             Selector("U", "<Value>0</Value><Min>0</Min><Max>15</Max>", "FSTVWXYZ") +
             Selector("V", "<Value>0</Value><Min>0</Min><Max>15</Max>", "FSTUWXYZ") +
             Selector("W", "<Value>0</Value><Min>0</Min><Max>15</Max>", "FSTUVXYZ") +
             Selector("X", "<Value>0</Value><Min>0</Min><Max>15</Max>", "FSTUVWYZ") +
             Selector("Y", "<Value>0</Value><Min>0</Min><Max>15</Max>", "FSTUVWXZ") +
             Selector("Z", "<Value>0</Value><Min>0</Min><Max>15</Max>", "FSTUVWXY"),
         "S\t0\n"},
    };
    for (const SelectorCase& c : cases) {
        auto map = NodeMap::Create(std::make_shared<MemoryPort>(), HostileDocument(c.nodes + feature));
        std::ostringstream out;
        map->Store(out);
        EXPECT_NE(out.str().find(c.line), std::string::npos) << c.what << ":\n" << out.str().substr(0, 400);
        std::istringstream in(out.str());
        // The stored text is loaded back into the same map and each line must be accepted, so the
        // store may not write selector values that the node itself refuses.
        EXPECT_TRUE(map->Load(in).failures.empty()) << c.what;
    }
}

}  // namespace
}  // namespace kestrel_genapi::test
