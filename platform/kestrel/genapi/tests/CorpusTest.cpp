/*
 * Loads real camera and producer descriptions over an in-memory port and checks node counts,
 * lookup by name, property reads and a round trip of the settings. The rows of kCorpus feed both
 * parameterised tests through the instantiation at the end, so a new row adds a case to each.
 * ReadEverything is run on each node and accepts an Error from many calls; it looks for reads that
 * escape with something else and for indices outside the map, not for particular values.
 */
#include "GenicamCorpus.h"
#include "MemoryPort.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <map>

namespace kestrel_genapi::test {
namespace {

// The counts are compared for equality, so a loader change that drops or adds a single node shows
// up here.
struct CorpusFile {
    const char* file;
    size_t nodes;    // named GenApi nodes of the file, entries included
    size_t entries;  // EnumEntry elements
};

// Every description of the corpus, with its counts taken from the file itself.
const CorpusFile kCorpus[] = {
    {"adimec_Q12A180CXP.xml", 1084, 92},
    {"aravis_fake-camera.xml", 86, 20},
    {"avt_Mako-U-029B.xml", 1454, 191},
    {"basler_scA640-70gm.xml", 2052, 316},
    {"baumer_HXG20.xml", 1018, 219},
    {"euresys_coaxlink_TLDataStream.xml", 2417, 1506},
    {"euresys_coaxlink_TLDevice.xml", 1261, 583},
    {"euresys_coaxlink_TLInterface.xml", 3367, 1427},
    {"euresys_coaxlink_TLSystem.xml", 25, 1},
    {"flir_BFS-U3-161S7M.xml", 2957, 630},
    {"gentl-webcam_MyWebcam.xml", 73, 13},
    {"teledyne-dalsa_ShadoBox.xml", 516, 125},
};

// GoogleTest finds this by argument-dependent lookup and shows the file name for a failing case
// instead of the bytes of the struct.
void PrintTo(const CorpusFile& file, std::ostream* out)
{
    *out << file.file;
}

class Corpus : public ::testing::TestWithParam<CorpusFile> {};

// Reads every property the SDK's node functions offer; failures must be clean errors.
void ReadEverything(NodeMap& map, NodeIndex i)
{
    // Swallows Error alone; another exception type leaves the function and fails the test. Calls
    // made without this wrapper must not throw at all.
    auto tolerate = [](auto&& call) {
        try {
            call();
        } catch (const Error&) {
        }
    };
    map.Name(i);
    map.DisplayName(i);
    map.Description(i);
    map.ToolTip(i);
    const AccessStatus access = map.Access(i);
    map.GetVisibility(i);
    map.Caching(i);
    map.PollingTime(i);
    map.IsFeature(i);
    map.IsStreamable(i);
    // A failing ASSERT returns from this helper only, and the caller goes on with the next node.
    // That return is also why the helper has to be void.
    for (NodeIndex s : map.SelectingNodes(i))
        ASSERT_LT(s, map.NodeCount());
    for (NodeIndex s : map.SelectedNodes(i))
        ASSERT_LT(s, map.NodeCount());
    switch (map.Type(i)) {
        case NodeType::Integer:
            tolerate([&] { map.IntegerMin(i); });
            tolerate([&] { map.IntegerMax(i); });
            tolerate([&] { map.IntegerInc(i); });
            map.GetIncrementType(i);
            tolerate([&] { map.Unit(i); });
            tolerate([&] { map.GetRepresentation(i); });
            tolerate([&] { map.GetInteger(i); });
            break;
        case NodeType::Float:
            tolerate([&] { map.FloatMin(i); });
            tolerate([&] { map.FloatMax(i); });
            // A node without an increment may throw, but an increment it does give must not be
            // negative.
            tolerate([&] { EXPECT_GE(map.FloatInc(i), 0.0); });
            map.GetIncrementType(i);
            tolerate([&] { map.Unit(i); });
            tolerate([&] { map.GetRepresentation(i); });
            tolerate([&] { map.GetDisplayNotation(i); });
            tolerate([&] { map.DisplayPrecision(i); });
            tolerate([&] { map.GetFloat(i); });
            break;
        case NodeType::Boolean:
            tolerate([&] { map.GetBoolean(i); });
            break;
        case NodeType::String:
            tolerate([&] { map.StringMaxLength(i); });
            tolerate([&] { map.GetString(i); });
            break;
        case NodeType::Command:
            tolerate([&] { map.IsDone(i); });
            break;
        case NodeType::Register:
            tolerate([&] { map.RegisterAddress(i); });
            tolerate([&] {
                const uint64_t length = map.RegisterLength(i);
                // Four bytes at most are read, so a large register costs little here; a length of
                // zero gives an empty buffer and a read of zero bytes.
                std::vector<uint8_t> bytes(std::min<uint64_t>(length, 4));
                map.ReadRegister(i, bytes.data(), bytes.size());
            });
            break;
        case NodeType::Category:
            for (NodeIndex f : map.CategoryFeatures(i))
                ASSERT_LT(f, map.NodeCount());
            break;
        case NodeType::Enumeration:
            // Entries are read here through their enumeration and again as nodes of their own,
            // since the caller visits each index.
            for (NodeIndex e : map.Entries(i)) {
                ASSERT_EQ(map.Type(e), NodeType::EnumerationEntry);
                map.EntrySymbolic(e);
                tolerate([&] { map.EntryValue(e); });
            }
            tolerate([&] { map.CurrentEntry(i); });
            break;
        case NodeType::EnumerationEntry:
            tolerate([&] { map.EntryValue(i); });
            break;
        case NodeType::Other:
            break;
    }
    (void)access;
}

TEST_P(Corpus, LoadsListsAndReadsEveryNode)
{
    // The macro returns from the function it stands in, so it belongs in the test body, before the
    // file is opened.
    SKIP_WITHOUT_GENICAM_CORPUS();
    const std::string path = genicam_corpus::Folder() + "/" + GetParam().file;
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    auto port = std::make_shared<MemoryPort>();
    const auto map = NodeMap::Create(port, ReadFile(path));
    EXPECT_EQ(map->NodeCount(), GetParam().nodes);

    size_t entries = 0;
    std::map<std::string, size_t> firstOfName;
    for (NodeIndex i = 0; i < map->NodeCount(); ++i) {
        const std::string name = map->Name(i);
        // emplace leaves an existing key alone, so the lowest index of a repeated name is kept. If
        // nodes 3 and 8 share a name, Find must give 3 both times.
        firstOfName.emplace(name, i);
        ASSERT_EQ(map->Find(name), firstOfName[name]) << name;
        if (map->Type(i) == NodeType::EnumerationEntry)
            ++entries;
        ReadEverything(*map, i);
    }
    EXPECT_EQ(entries, GetParam().entries);

    // A feature tree rooted in "Root" gives features; every module file here has one.
    size_t features = 0;
    for (NodeIndex i = 0; i < map->NodeCount(); ++i)
        features += map->IsFeature(i) ? 1 : 0;
    EXPECT_GT(features, 0u);
}

TEST_P(Corpus, StoresAndLoadsItsOwnSettings)
{
    SKIP_WITHOUT_GENICAM_CORPUS();
    const std::string path = genicam_corpus::Folder() + "/" + GetParam().file;
    auto port = std::make_shared<MemoryPort>();
    const auto map = NodeMap::Create(port, ReadFile(path));
    std::stringstream settings;
    map->Store(settings);
    const std::string stored = settings.str();
    // The empty string at index 0 makes lines[n] the n-th line counted from one, as failure.line
    // counts. The getline that fails at the end leaves one more empty string: "a\nb\n" becomes "",
    // "a", "b", "", so the last real line is at size() - 2.
    std::vector<std::string> lines{""};
    for (std::istringstream in(stored); std::getline(in, lines.emplace_back());) {
    }
    // Loading what was just stored over the memory it was read from applies every line but
    // those whose value the node refuses by itself, wherever in the file it stands: a zeroed
    // memory holds values outside their range and entries that are not available.
    for (const LoadFailure& failure : map->Load(settings).failures) {
        ASSERT_LT(failure.line, lines.size());
        const std::string& line = lines[failure.line];
        // The feature name is what stands before the first tab of a line.
        EXPECT_EQ(line.substr(0, line.find('\t')), failure.feature);
        EXPECT_TRUE(map->Find(failure.feature)) << failure.feature << ": " << failure.reason;
        // Frames the refused line with the first and last lines of the stored text. Exactly one
        // failure then shows that the refusal comes from the line itself and not from its
        // neighbours or their order.
        std::istringstream alone(lines[1] + "\n" + line + "\n" + lines[lines.size() - 2] + "\n");
        EXPECT_EQ(map->Load(alone).failures.size(), 1u) << line << " fails in the file only: " << failure.reason;
    }
}

INSTANTIATE_TEST_SUITE_P(GenICamFiles, Corpus, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<CorpusFile>& info) {
                             std::string name = info.param.file;
                             // Test names may hold only letters, digits and underscores, so
                             // "flir_BFS-U3-161S7M.xml" becomes "flir_BFS_U3_161S7M". The results
                             // must stay distinct, or GoogleTest rejects the suite.
                             name = name.substr(0, name.find('.'));
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace kestrel_genapi::test
