// Random mixes of the property tree's edits, the camera settings dialog's writes of one
// selector entry and slow writes that hold the background writer, against the same steps
// taken one after another.
#include <QThreadPool>
#include <map>
#include <random>
#include <sstream>

#include "CameraFixture.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/core/nodes/TypedNodes.h"

namespace liblumeyard::test {
namespace {

// Few entries, so that steps often meet on one.
const char* const kEntries[] = {"All", "AnalogAll", "AnalogBlue", "DigitalRed"};
constexpr unsigned kSeeds = 50;
constexpr int kStepsPerSeed = 6;
constexpr unsigned kHoldMs = 15;

enum class Kind {
    TreeGain,      // the property tree's edit of Gain, under whatever entry is selected
    TreeSelector,  // the property tree's edit of GainSelector
    Row,           // a dialog row: Gain under its own entry, which stays selected
    Hold,          // a slow command that keeps the writer busy
    Pause,         // the event loop runs for a moment
};

struct Step {
    Kind kind;
    QString entry;
    double value;
};

std::string text(const Step& step)
{
    std::ostringstream out;
    switch (step.kind) {
        case Kind::TreeGain:
            out << "tree Gain=" << step.value;
            break;
        case Kind::TreeSelector:
            out << "tree GainSelector=" << step.entry.toStdString();
            break;
        case Kind::Row:
            out << "row " << step.entry.toStdString() << "=" << step.value;
            break;
        case Kind::Hold:
            out << "hold";
            break;
        case Kind::Pause:
            out << "pause";
            break;
    }
    return out.str();
}

std::vector<Step> randomSteps(unsigned seed)
{
    std::mt19937 random(seed);
    std::discrete_distribution<int> kinds({3, 2, 3, 2, 1});
    std::uniform_int_distribution<int> entries(0, std::size(kEntries) - 1);
    std::uniform_int_distribution<int> values(1, 11);
    std::vector<Step> steps;
    for (int i = 0; i < kStepsPerSeed; ++i) {
        const auto kind = static_cast<Kind>(kinds(random));
        const QString entry = QString::fromLatin1(kEntries[entries(random)]);
        steps.push_back({kind, entry, double(values(random))});
    }
    return steps;
}

// The selected entry and the gain under each entry.
struct GainState {
    QString selected;
    std::map<QString, double> gains;

    bool operator==(const GainState& other) const { return selected == other.selected && gains == other.gains; }
    // What the step leaves when it takes effect before the next one is made.
    void apply(const Step& step)
    {
        switch (step.kind) {
            case Kind::TreeGain:
                gains[selected] = step.value;
                break;
            case Kind::TreeSelector:
                selected = step.entry;
                break;
            case Kind::Row:
                selected = step.entry;
                gains[step.entry] = step.value;
                break;
            case Kind::Hold:
            case Kind::Pause:
                break;
        }
    }
    std::string text() const
    {
        std::ostringstream out;
        out << selected.toStdString() << " selected;";
        for (const auto& [entry, gain] : gains) {
            out << " " << entry.toStdString() << "=" << gain;
        }
        return out.str();
    }
};

class EditOrder : public CameraTest {
protected:
    void take(Camera* camera, const Step& step)
    {
        const int value = role(FeatureRole::ValueRole);
        switch (step.kind) {
            case Kind::TreeGain:
                ASSERT_TRUE(camera->setData(QStringLiteral("Gain"), step.value, value));
                break;
            case Kind::TreeSelector:
                ASSERT_TRUE(camera->setData(QStringLiteral("GainSelector"), step.entry, value));
                break;
            case Kind::Row:
                ASSERT_TRUE(camera->setSelectorData(QStringLiteral("GainSelector"), step.entry, QStringLiteral("Gain"),
                                                    step.value, value));
                break;
            case Kind::Hold:
                ASSERT_TRUE(camera->setData(QStringLiteral("FileOperationExecute"), QVariant(), value));
                break;
            case Kind::Pause:
                QTest::qWait(5);
                break;
        }
    }

    // Read from the device as the camera's full read does, leaving the selected entry as it was.
    static GainState deviceState(kestrel::core::NodeMap& nodeMap)
    {
        GainState state;
        const auto lock = nodeMap.Lock();
        auto selector = nodeMap.LookupNode<kestrel::core::nodes::EnumerationNode>("GainSelector");
        auto gain = nodeMap.LookupNode<kestrel::core::nodes::FloatNode>("Gain");
        const std::string selected = selector->CurrentEntry()->SymbolicValue();
        state.selected = QString::fromStdString(selected);
        for (const char* entry : kEntries) {
            selector->SetCurrentEntry(entry);
            state.gains[QString::fromLatin1(entry)] = gain->Value();
        }
        selector->SetCurrentEntry(selected);
        return state;
    }

    // The camera's own refreshes after the read have run, so that its cache shows the device.
    static bool settle()
    {
        int quiet = 0;
        return QTest::qWaitFor(
            [&] {
                QTest::qWait(5);
                quiet = QThreadPool::globalInstance()->activeThreadCount() == 0 ? quiet + 1 : 0;
                return quiet >= 3;
            },
            5000);
    }
};

// Each edit lands under the entry that was selected when it was made, whichever view made it.
TEST_F(EditOrder, MixedEditsOfBothViewsEndAsTheyWouldOneAfterAnother)
{
    Camera* camera = open(kColourCamera);
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(settle());
    ASSERT_EQ(
        sim().Call<PSimCtl_SetCommandDelay>("SimCtl_SetCommandDelay", kColourCamera, "FileOperationExecute", kHoldMs),
        0);
    auto nodeMap = camera->acquisitionController()->device()->sdkDevice()->RemoteDevice()->NodeMaps().at(0);
    std::vector<std::string> differing;
    GainState before = deviceState(*nodeMap);
    ASSERT_TRUE(settle());
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        const std::vector<Step> steps = randomSteps(seed);
        GainState expected = before;
        std::string taken;
        for (const Step& step : steps) {
            take(camera, step);
            expected.apply(step);
            taken += text(step) + ", ";
        }
        // Written after everything before it: its name sorts last and nothing orders it.
        const double last = 100.0 + seed;
        ASSERT_TRUE(camera->setData(QStringLiteral("TriggerDelay"), last, role(FeatureRole::ValueRole)));
        ASSERT_TRUE(waitForValue(camera, QStringLiteral("TriggerDelay"), last)) << seed;
        before = deviceState(*nodeMap);
        ASSERT_TRUE(settle());
        if (!(before == expected)) {
            differing.push_back("seed " + std::to_string(seed) + ": " + taken + "left " + before.text() +
                                " instead of " + expected.text());
        }
    }
    std::string lines;
    for (const std::string& line : differing) {
        lines += line + "\n";
    }
    EXPECT_TRUE(differing.empty()) << differing.size() << " of " << kSeeds << " seeds differ:\n" << lines;
}

}  // namespace
}  // namespace liblumeyard::test
