// A camera whose description nests its categories in a loop or without end opens, shows each
// category once, stays shallow and names the fault in the journal.
#include <algorithm>
#include <string>
#include <vector>

#include "CameraFixture.h"

namespace liblumeyard::test {
namespace {

// One row of the test: the nodes put into the remote description, the name that links them to the
// top category, and what the opened tree and the journal must then show.
struct FaultyCategories {
    const char* what;
    std::string nodes;    // added to the remote description
    const char* listed;   // what the top category lists in addition
    // Names that must turn up exactly once in the whole tree. The list need not be complete: the
    // long chain names only its first category and the deepest one still shown.
    std::vector<QString> once;
    std::string named;  // the journal's warning mentions this; empty: the node map drops the link
};

// GoogleTest finds this by argument lookup and prints the short text, where it would otherwise
// dump the bytes of the struct.
void PrintTo(const FaultyCategories& c, std::ostream* out)
{
    *out << c.what;
}

// Names go into the XML unescaped, so they must not hold characters such as < or &. A feature may
// name a category that is defined later or the category itself, which is how the loops are made.
std::string category(const std::string& name, const std::vector<std::string>& features)
{
    std::string xml = "<Category Name=\"" + name + "\">";
    for (const auto& feature : features) {
        xml += "<pFeature>" + feature + "</pFeature>";
    }
    return xml + "</Category>\n";
}

const std::string kValue = "<Integer Name=\"LoopValue\"><Value>5</Value></Integer>\n";

// Makes length + 1 categories, each listing the next: chain(2) gives Deep0 > Deep1 > Deep2 >
// LoopValue. The last one lists a real feature, so no link is left dangling.
std::string chain(int length)
{
    std::string xml;
    for (int i = 0; i < length; ++i) {
        xml += category("Deep" + std::to_string(i), {"Deep" + std::to_string(i + 1)});
    }
    return xml + category("Deep" + std::to_string(length), {"LoopValue"}) + kValue;
}

// Counts are kept by name, so the same category hung in two places adds up to 2. The root has
// depth 0 and is not counted itself.
struct Shape {
    QMap<QString, int> count;
    int depth = 0;
};

// Walks with its own stack instead of recursion, so a tree that came out too deep fails the depth
// check rather than exhausting the call stack. The visiting order is free, as only sums and a
// maximum are kept.
Shape shapeOf(Feature* root)
{
    Shape shape;
    std::vector<std::pair<Feature*, int>> stack{{root, 0}};
    while (!stack.empty()) {
        // Copied, not referenced, because pop_back() destroys the element.
        const auto [feature, depth] = stack.back();
        stack.pop_back();
        shape.depth = std::max(shape.depth, depth);
        for (int row = 0; row < feature->childCount(); ++row) {
            shape.count[feature->child(row)->name()] += 1;
            stack.emplace_back(feature->child(row), depth + 1);
        }
    }
    return shape;
}

class FaultyDescription : public CameraTest, public ::testing::WithParamInterface<FaultyCategories> {};

TEST_P(FaultyDescription, OpensWithEachCategoryOnceAndNamesTheFault)
{
    const FaultyCategories& c = GetParam();
    // The nodes must be in the description before open(), so that the tree is built with them.
    ASSERT_EQ(sim().Call<PSimCtl_AddRemoteNodes>("SimCtl_AddRemoteNodes", kColourCamera, c.listed, c.nodes.c_str()),
              0);
    Camera* camera = open(kColourCamera);
    ASSERT_NE(camera, nullptr);
    Features* remoteTree = tree(camera, QStringLiteral("Remote Device"));
    ASSERT_NE(remoteTree, nullptr);
    const Shape shape = shapeOf(remoteTree->root());
    for (const QString& name : c.once) {
        // value() gives 0 for a name that is missing, so this fails for a lost category as well as
        // for a repeated one.
        EXPECT_EQ(shape.count.value(name), 1) << name.toStdString();
    }
    // An ordinary feature is still there, so the fault did not cost the rest of the tree.
    EXPECT_EQ(shape.count.value(QStringLiteral("Gain")), 1);
    // Deep0 hangs below the root at depth 1, which puts Deep63 at depth 64, the last level
    // allowed.
    EXPECT_LE(shape.depth, 64);
    const auto lines = journal();
    if (c.named.empty()) {
        return;
    }
    // One matching warning is enough; other journal lines do not matter.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const crumbix::log::JournalEntry& line) {
        return line.level == crumbix::log::Level::Warning && line.message.find(c.named) != std::string::npos;
    })) << c.named;
}

// Tests are named by index because the descriptions hold spaces and commas, which GoogleTest does
// not accept in test names.
INSTANTIATE_TEST_SUITE_P(
    Loops, FaultyDescription,
    ::testing::Values(
        FaultyCategories{"a category listing itself", category("Loop", {"Loop", "LoopValue"}) + kValue, "Loop",
                         {QStringLiteral("Loop"), QStringLiteral("LoopValue")}, ""},
        FaultyCategories{"two categories listing each other",
                         category("LoopA", {"LoopB"}) + category("LoopB", {"LoopA", "LoopValue"}) + kValue, "LoopA",
                         {QStringLiteral("LoopA"), QStringLiteral("LoopB"), QStringLiteral("LoopValue")},
                         "\"LoopA\" is listed below itself"},
        FaultyCategories{"a category listing Root", category("Back", {"Root", "LoopValue"}) + kValue, "Back",
                         {QStringLiteral("Back"), QStringLiteral("LoopValue")}, "\"Root\" is listed below itself"},
        FaultyCategories{"a chain of 100,000 categories", chain(100000), "Deep0",
                         {QStringLiteral("Deep0"), QStringLiteral("Deep63")}, "\"Deep63\" lies more than 64 levels"}),
    [](const ::testing::TestParamInfo<FaultyCategories>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace liblumeyard::test
