// The colour page: which gain row each colour shows, the host white balance's gate on the
// source pixel format, and the page over the simulated cameras.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

#include "CameraSettingsDialog.h"
#include "ColorPage.h"
#include "LoadStoreCameraSettingsUseCase.h"
#include "MemoryCamera.h"
#include "ScriptedDialogs.h"
#include "SimCameraFixture.h"
#include "WhiteBalanceAutoGroupBox.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/core/nodes/TypedNodes.h"
#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DeviceNodeMaps.h"
#include "liblumeyard/NodeMap.h"

using kestrel::core::nodes::NodeAccessStatus;
using liblumeyard::FeatureRole;
using liblumeyard::SelectorBlock;
using liblumeyard::SelectorValues;
using liblumeyard::testing::MemoryCamera;
using liblumeyard::testing::role;

namespace {

const QStringList kColours = {"Red", "Green", "Blue"};
// The empty entry is the plain row, whose widget names end without a kind.
const QStringList kKinds = {"Analog", "Digital", ""};

// The kind of gain row ("Analog", "Digital", "" for plain) that one colour shows; "none" or
// "several" when not exactly one row is visible, "mixed" when a row is only partly visible.
QString visibleRow(const QWidget& box, const QString& colour)
{
    QStringList shown;
    for (const QString& kind : kKinds) {
        // These are the names rowsOf in WhiteBalanceAutoGroupBox.cpp puts together, such as
        // doubleSpinBoxRedAnalog; the two places have to change together.
        const QStringList names = {"label" + colour + kind, "label" + colour + "Min" + kind,
                                   "label" + colour + "Max" + kind, "doubleSpinBox" + colour + kind,
                                   "slider" + colour + kind};
        int visible = 0;
        for (const QString& name : names) {
            auto* widget = box.findChild<QWidget*>(name);
            // isHidden tells a widget's own hide state and so works although the surrounding box
            // is not on screen, where isVisible would be false throughout. A missing widget counts
            // as not shown, which makes an otherwise shown row mixed.
            visible += widget != nullptr && !widget->isHidden() ? 1 : 0;
        }
        // With five widgets to a row, 0 is a hidden row and 5 a whole one; 1 to 4 ends the search
        // at once, whatever the other kinds show.
        if (visible != 0 && visible != names.size()) {
            return QStringLiteral("mixed");
        }
        if (visible != 0) {
            shown << kind;
        }
    }
    if (shown.size() == 1) {
        return shown.front();
    }
    return shown.isEmpty() ? QStringLiteral("none") : QStringLiteral("several");
}

// The numbers repeat those of the plain gain in GainRowTest, so entries differ in nothing but
// their access status.
SelectorValues record(NodeAccessStatus access)
{
    return {0.0, 12.0, 0.01, 1.0, QVariant::fromValue(access)};
}

// Runs the real white balance box over an in-memory camera. The selector itself offers just All,
// so the choice of a row has to come from the selector block that the tests write by hand.
class GainRowTest : public ::testing::Test {
protected:
    GainRowTest()
    {
        camera.addFloat("Gain", 0.0, 12.0, 0.01, 1.0);
        camera.addEnumeration("GainSelector", {"All"}, "All");
    }
    // Once the box is bound, callers follow this with an announcement of their choice, which lets
    // a test tell apart what makes the box choose again.
    void setBlock(const SelectorBlock& block)
    {
        camera.set("GainSelector", FeatureRole::SelectorBlockRole, QVariant::fromValue(block));
    }

    // Declared ahead of the box, so that the box is destroyed first and the camera it is bound to
    // outlives it.
    MemoryCamera camera;
    WhiteBalanceAutoGroupBox box;
};

}  // namespace

TEST_F(GainRowTest, EachColourShowsTheAnalogElseTheDigitalElseThePlainRow)
{
    using A = NodeAccessStatus;
    // The access status decides: read-only and write-only entries still win their row, while not
    // available and not implemented pass the choice on to the next kind. The plain row is the last
    // resort and shows even if the block has no plain entry.
    const struct {
        const char* what;
        std::vector<std::pair<const char*, A>> entries;  // red entries holding "Gain"
        const char* red;
    } cases[] = {
        {"all three accessible",
         {{"AnalogRed", A::ReadWrite}, {"DigitalRed", A::ReadWrite}, {"Red", A::ReadWrite}},
         "Analog"},
        {"analog write-only", {{"AnalogRed", A::WriteOnly}, {"DigitalRed", A::ReadWrite}}, "Analog"},
        {"analog read-only", {{"AnalogRed", A::ReadOnly}}, "Analog"},
        {"only digital",
         {{"AnalogRed", A::NotAvailable}, {"DigitalRed", A::ReadWrite}, {"Red", A::ReadWrite}},
         "Digital"},
        {"analog not implemented", {{"AnalogRed", A::NotImplemented}, {"DigitalRed", A::ReadOnly}}, "Digital"},
        {"neither", {{"AnalogRed", A::NotAvailable}, {"DigitalRed", A::NotAvailable}, {"Red", A::ReadWrite}}, ""},
        {"neither and no plain entry", {{"AnalogRed", A::NotAvailable}}, ""},
        {"nothing for red", {}, ""},
    };
    camera.select("camera-1");
    box.setCamera(&camera);
    for (const auto& c : cases) {
        SelectorBlock block;
        for (const auto& [value, access] : c.entries) {
            block[value]["Gain"] = record(access);
        }
        // Green and blue keep one entry each through all the cases, so a change meant for red that
        // moved another colour's row would be noticed.
        block["AnalogGreen"]["Gain"] = record(A::ReadWrite);
        block["DigitalBlue"]["Gain"] = record(A::ReadWrite);
        setBlock(block);
        camera.announce("Gain", {role(FeatureRole::ValueRole)});
        EXPECT_EQ(visibleRow(box, "Red"), c.red) << c.what;
        EXPECT_EQ(visibleRow(box, "Green"), "Analog") << c.what;
        EXPECT_EQ(visibleRow(box, "Blue"), "Digital") << c.what;
    }
}

TEST_F(GainRowTest, AnEntryWithoutTheGainOrABlockThatIsNoneShowsPlainRows)
{
    SelectorBlock block;
    // The selector entry exists here but holds another feature, which shows that the entry's name
    // alone must not win the analog row.
    block["AnalogRed"]["BlackLevel"] = record(NodeAccessStatus::ReadWrite);
    setBlock(block);
    camera.select("camera-1");
    box.setCamera(&camera);
    EXPECT_EQ(visibleRow(box, "Red"), "");

    // A string where a block is expected has to count as a block without entries, even if its text
    // is the name of one.
    camera.set("GainSelector", FeatureRole::SelectorBlockRole, QStringLiteral("AnalogRed"));
    camera.announce("Gain", {role(FeatureRole::ValueRole)});
    for (const QString& colour : kColours) {
        EXPECT_EQ(visibleRow(box, colour), "") << colour.toStdString();
    }
}

TEST_F(GainRowTest, OnlyAnAnnouncementOfTheGainOrACameraChangeChoosesAgain)
{
    SelectorBlock block;
    block["AnalogRed"]["Gain"] = record(NodeAccessStatus::ReadWrite);
    block["DigitalRed"]["Gain"] = record(NodeAccessStatus::ReadWrite);
    setBlock(block);
    camera.select("camera-1");
    box.setCamera(&camera);
    ASSERT_EQ(visibleRow(box, "Red"), "Analog");

    // From here on Digital is the right answer for red. The selector's announcement must not move
    // the row yet; the gain's must, and it does so here with its access status and not its value.
    block["AnalogRed"]["Gain"] = record(NodeAccessStatus::NotAvailable);
    setBlock(block);
    camera.announce("GainSelector", {role(FeatureRole::SelectorBlockRole), role(FeatureRole::ValueRole)});
    EXPECT_EQ(visibleRow(box, "Red"), "Analog");
    camera.announce("Gain", {role(FeatureRole::AccessStatusRole)});
    EXPECT_EQ(visibleRow(box, "Red"), "Digital");

    // The block still offers a digital gain, so the plain row can only come from the loss of the
    // camera, with no announcement of the gain made by the test.
    camera.removeCamera();
    EXPECT_EQ(visibleRow(box, "Red"), "");
}

namespace {

// Starts each test on a Bayer format with the host white balance switched on, so the gate is open
// and the box checked. The call to notifyAll has to follow setCamera, because connecting the gate
// does not run it and it would not yet know the format.
class HostGateTest : public ::testing::Test {
protected:
    HostGateTest()
    {
        camera.addEnumeration("PixelFormat", {"BayerRG8", "Mono8"}, "BayerRG8");
        camera.addBoolean("BalanceWhiteAutoHostEnable", true);
        camera.select("camera-1");
        box.setCamera(&camera);
        camera.notifyAll();
        host = box.findChild<QCheckBox*>("checkBoxHost");
    }
    // Counts the recorded writes of this feature whatever their value; the value itself is checked
    // apart.
    int hostWrites() const
    {
        return static_cast<int>(std::count_if(camera.writes.begin(), camera.writes.end(), [](const auto& write) {
            return write.name == "BalanceWhiteAutoHostEnable";
        }));
    }
    // Stores the format and then announces it under the given roles. Leaving out the value role
    // lets a test change the format without the gate taking notice.
    void announceFormat(const QString& format, QVector<int> roles = {role(FeatureRole::ValueRole)})
    {
        camera.set("PixelFormat", FeatureRole::ValueRole, format);
        camera.announce("PixelFormat", roles);
    }

    MemoryCamera camera;
    WhiteBalanceAutoGroupBox box;
    QCheckBox* host = nullptr;
};

const QString kShortTip = "Enables Auto Feature control via the host side";
// Has to stay below kShortTip, since constants of one file are initialized in the order of their
// definition.
const QString kLongTip = kShortTip + " (only available for Bayer source pixel formats)";

}  // namespace

TEST_F(HostGateTest, LeavingABayerFormatSwitchesTheHostWhiteBalanceOffOnce)
{
    ASSERT_TRUE(host->isChecked());
    ASSERT_TRUE(host->isEnabled());
    // The first Mono8 unchecks the box and causes the one write. The second finds it unchecked
    // already, so nothing toggles and the count stays 1. BayerRG8 announced without its value
    // changes nothing; with its value it opens the box but leaves it unchecked. The small b of
    // bayerRG8 fails the prefix test and closes it again, and BayerGR12 opens it once more, still
    // with a single write.
    const struct {
        const char* format;
        bool withValue;
        bool enabled;
        const QString& tip;
        int writes;  // of the host enable so far, each one false
    } steps[] = {
        {"Mono8", true, false, kLongTip, 1},     {"Mono8", true, false, kLongTip, 1},
        {"BayerRG8", false, false, kLongTip, 1}, {"BayerRG8", true, true, kShortTip, 1},
        {"bayerRG8", true, false, kLongTip, 1},  {"RGB8", true, false, kLongTip, 1},
        {"BayerGR12", true, true, kShortTip, 1},
    };
    for (const auto& step : steps) {
        // The entry names stand for an announcement that concerns the pixel format but not its
        // value.
        announceFormat(step.format, step.withValue ? QVector<int>{role(FeatureRole::ValueRole)}
                                                   : QVector<int>{role(FeatureRole::EntryDisplayNamesRole)});
        EXPECT_EQ(host->isEnabled(), step.enabled) << step.format;
        EXPECT_EQ(host->toolTip(), step.tip) << step.format;
        EXPECT_FALSE(host->isChecked()) << step.format;
        EXPECT_EQ(hostWrites(), step.writes) << step.format;
    }
    ASSERT_FALSE(camera.writes.isEmpty());
    // This is the first write of any feature, so it also shows that nothing else was written
    // before the host balance went off.
    EXPECT_EQ(camera.writes.front().value, QVariant(false));
}

TEST_F(HostGateTest, ABayerFormatLeavesTheCheckedStateAlone)
{
    // Going from one Bayer format to another runs the gate's opening branch on a checked box,
    // which must neither toggle it nor write to the camera.
    announceFormat("BayerRG12");
    EXPECT_TRUE(host->isChecked());
    EXPECT_TRUE(host->isEnabled());
    EXPECT_EQ(hostWrites(), 0);
}

namespace {

// Sets a colour page without its dialog on the fixture's proxy. The page is bound before a test
// opens or selects its cameras, so what it shows afterwards is its answer to the selection.
class ColorPageSimTest : public SimCameraFixture {
protected:
    void SetUp() override
    {
        SimCameraFixture::SetUp();
        page.setCamera(&proxy);
    }
    QWidget& whiteBalance() { return *page.findChild<QWidget*>("groupBoxWhiteBalanceAuto"); }
    // A missing child is reported by name but does not end the test, as EXPECT_NE does not return;
    // the caller then receives null.
    template <class T>
    T* child(const char* name)
    {
        auto* widget = page.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QStringList entries(QComboBox* combo)
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) {
            texts << combo->itemText(i);
        }
        return texts;
    }

    ColorPage page;
};

}  // namespace

TEST_F(ColorPageSimTest, GainRowsOfTheSimulatedCameras)
{
    for (const QString& colour : kColours) {
        EXPECT_EQ(visibleRow(whiteBalance(), colour), "") << "no camera " << colour.toStdString();
    }
    // The colour camera shows its analog rows with open gains. The mono camera falls back to the
    // plain rows, and these stay disabled: a visible row does not by itself mean that its gain can
    // be set.
    const struct {
        const char* serial;
        const char* row;
        bool gainEnabled;
    } cameras[] = {{kColourCamera, "Analog", true}, {kMonoCamera, "", false}};
    for (const auto& c : cameras) {
        const QString key = open(c.serial);
        ASSERT_FALSE(key.isEmpty()) << c.serial;
        proxy.selectCamera(key);
        settle();
        for (const QString& colour : kColours) {
            EXPECT_EQ(visibleRow(whiteBalance(), colour), c.row) << c.serial << " " << colour.toStdString();
            // An empty row name gives doubleSpinBoxRed, the box of the plain row.
            const QString spinBox = "doubleSpinBox" + colour + c.row;
            EXPECT_EQ(page.findChild<QWidget*>(spinBox)->isEnabled(), c.gainEnabled) << c.serial;
        }
    }
}

TEST_F(ColorPageSimTest, AnotherCameraRefillsThePixelFormats)
{
    auto* formats = child<QComboBox>("comboBoxInputPixelFormats");
    const QString colour = open(kColourCamera);
    const QString mono = open(kMonoCamera);
    ASSERT_FALSE(colour.isEmpty());
    ASSERT_FALSE(mono.isEmpty());
    proxy.selectCamera(colour);
    settle();
    EXPECT_TRUE(entries(formats).contains("Bayer RG 8")) << entries(formats).join(", ").toStdString();
    proxy.selectCamera(mono);
    settle();
    const QStringList monoFormats = entries(formats);
    // Without this check the loop below would pass on a list that was cleared and not filled
    // again. The loop in turn fails on an entry left over from the colour camera.
    EXPECT_FALSE(monoFormats.isEmpty());
    for (const QString& entry : monoFormats) {
        EXPECT_TRUE(entry.startsWith("Mono")) << entry.toStdString();
    }
}

TEST_F(ColorPageSimTest, HostWhiteBalanceShowsItsDampingAndEndsWithABayerFormat)
{
    const QString key = open(kColourCamera);
    ASSERT_FALSE(key.isEmpty());
    proxy.selectCamera(key);
    settle();
    auto* host = child<QCheckBox>("checkBoxHost");
    auto* skipFrames = child<QSpinBox>("spinBoxSkipFrames");
    ASSERT_TRUE(host->isEnabled());
    // The damping shows only while the host balance is on, so this is the state the next step has
    // to change.
    EXPECT_TRUE(skipFrames->isHidden());

    host->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !skipFrames->isHidden(); }, 2000));
    EXPECT_TRUE(proxy.data("BalanceWhiteAutoHostEnable", role(FeatureRole::ValueRole)).toBool());
    EXPECT_TRUE(skipFrames->isEnabled());
    EXPECT_EQ(skipFrames->minimum(), 1);
    EXPECT_EQ(skipFrames->maximum(), 10);
    EXPECT_EQ(child<QLabel>("labelSkipFrames")->text(), "Damping \n(Skip Frames):");
    const QStringList modes = entries(child<QComboBox>("comboBoxWhiteBalance"));
    EXPECT_EQ(modes, (QStringList{"Off", "Once", "Continuous"}));

    // As the pixel-format combo box writes its entry.
    proxy.setData("PixelFormat", QStringLiteral("Mono 8"), role(FeatureRole::ValueRole));
    // The gate acts on the announced format, so the box closes some time after the write. By then
    // it has been unchecked, which must have switched the feature off in the camera model; that in
    // turn hides the damping again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host->isEnabled(); }, 5000));
    EXPECT_FALSE(host->isChecked());
    EXPECT_FALSE(proxy.data("BalanceWhiteAutoHostEnable", role(FeatureRole::ValueRole)).toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return skipFrames->isHidden(); }, 2000));
}

namespace {

// The colour page open in the camera settings dialog, whose gain rows must follow what changes
// the camera's gains behind the page: a loaded settings file and the host's white balance.
class ColorPageFollowsTest : public SimCameraFixture {
protected:
    void SetUp() override
    {
        SimCameraFixture::SetUp();
        auto scripted = std::make_unique<liblumeyard::test::ScriptedDialogs>();
        // Ownership passes to settingsFiles in the next step; this plain pointer is kept to script
        // the answers and to read the errors.
        dialogs = scripted.get();
        settingsFiles.setDialogs(std::move(scripted));
        settingsFiles.setCameraManager(manager);
        // Work begun by handing over the manager has to be over before a test asks for a save or a
        // load.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !settingsFiles.isRunning(); }, 5000));
        dialog.setCamera(&proxy);
        // Row 2 is the colour page, one of the two rows on which the dialog polls.
        dialog.setCurrentRow(2);
        key = open(kColourCamera);
        ASSERT_FALSE(key.isEmpty());
        proxy.selectCamera(key);
        settle();
    }
    void TearDown() override
    {
        // Covers a test that left early on a failed assertion with the acquisition still running;
        // it has to stop before the fixture takes the camera down. There may be no controller if
        // SetUp failed before opening the camera.
        if (auto* controller = controllerOf(key)) {
            controller->stopAcquisition();
        }
        SimCameraFixture::TearDown();
    }

    // Looks for the analog row alone, the one the simulated colour camera shows. The result is
    // null if the dialog has no colour page or the page no such box.
    QDoubleSpinBox* gainBox(const QString& colour) const
    {
        auto* page = dialog.findChild<ColorPage*>();
        return page != nullptr ? page->findChild<QDoubleSpinBox*>("doubleSpinBox" + colour + "Analog") : nullptr;
    }
    // Leaves room for rounding on the way between box and camera: 3.504 passes for 3.5, while 3.51
    // does not.
    static bool shows(const QDoubleSpinBox* box, double gain) { return std::abs(box->value() - gain) < 0.005; }
    // As the user types a gain and leaves the field; true once the page shows it written.
    bool enterGain(const QString& colour, double gain)
    {
        QDoubleSpinBox* box = gainBox(colour);
        box->setValue(gain);
        // Setting the value from code does not send this signal; the spin box sends it on Return
        // or when it loses the focus, so the test has to do it.
        emit box->editingFinished();
        return QTest::qWaitFor([&] { return shows(box, gain); }, 5000);
    }
    // Takes the save or load request as a member pointer, so both run through the same steps. They
    // also share one file name in the test's own folder, and a load therefore reads what the last
    // save wrote.
    void runSettingsJob(void (LoadStoreCameraSettingsUseCase::*request)())
    {
        dialogs->answer = folder.filePath(QStringLiteral("colour.cset"));
        // The spy has to listen before the request is made, or a signal sent during the call would
        // be missed.
        QSignalSpy finished(&settingsFiles, &LoadStoreCameraSettingsUseCase::finished);
        (settingsFiles.*request)();
        ASSERT_TRUE(finished.wait(20000));
        ASSERT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join("\n").toStdString();
    }
    // The gain the camera itself holds under that selector entry; the selector is left as it was.
    double cameraGain(const QString& entry) const
    {
        const auto nodeMap = manager->deviceManager().device(key)->nodeMaps()->remoteDeviceNodeMap()->nodeMap();
        const auto selector = nodeMap->LookupNode<kestrel::core::nodes::EnumerationNode>("GainSelector");
        // There is a single Gain node, and its value belongs to the current selector entry. The
        // selector therefore moves before the read and back after it; left on another entry, it
        // would change which gain the next plain read returns.
        const std::string before = selector->CurrentEntry()->SymbolicValue();
        selector->SetCurrentEntry(entry.toStdString());
        const double gain = nodeMap->LookupNode<kestrel::core::nodes::FloatNode>("Gain")->Value();
        selector->SetCurrentEntry(before);
        return gain;
    }

    // Members are destroyed from the last to the first, so settingsFiles is gone before the widget
    // whose address it was given.
    QWidget parent;
    LoadStoreCameraSettingsUseCase settingsFiles{&parent};
    liblumeyard::test::ScriptedDialogs* dialogs = nullptr;
    QTemporaryDir folder;
    CameraSettingsDialog dialog;
    QString key;
};

}  // namespace

TEST_F(ColorPageFollowsTest, ALoadedSettingsFileShowsItsGains)
{
    // Green written last: the file leaves the selector on green, so the plain gain the camera
    // announces after the load is green's, not red's.
    ASSERT_TRUE(enterGain("Red", 3.5));
    ASSERT_TRUE(enterGain("Green", 2.0));
    runSettingsJob(&LoadStoreCameraSettingsUseCase::saveCameraSettings);
    // The file now holds 3.5 for red and 2.0 for green. Both gains are moved away from that, so
    // seeing the old numbers again can only be the work of the load.
    ASSERT_TRUE(enterGain("Red", 1.0));
    ASSERT_TRUE(enterGain("Green", 2.5));

    runSettingsJob(&LoadStoreCameraSettingsUseCase::loadCameraSettings);
    QDoubleSpinBox* red = gainBox("Red");
    QDoubleSpinBox* green = gainBox("Green");
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(red, 3.5) && shows(green, 2.0); }, 5000))
        << "red shows " << red->value() << ", green " << green->value();
    // Reads the camera past the page and the proxy, to show that the displayed gain is the one in
    // force.
    EXPECT_NEAR(cameraGain("AnalogRed"), 3.5, 0.005);
}

TEST_F(ColorPageFollowsTest, TheGainRowsFollowTheHostWhiteBalance)
{
    auto& sim = simulation::testing::SimProducer::Get();
    ASSERT_EQ(sim.Call<PSimCtl_SetScene>("SimCtl_SetScene", kColourCamera, 0.5, 0.8, 1.0, 1.2), 0);
    const QStringList colours = {"Red", "Green", "Blue"};
    // With equal gains at the start, a difference between the colours at the end comes from the
    // balance.
    for (const QString& colour : colours) {
        ASSERT_TRUE(enterGain(colour, 0.0)) << colour.toStdString();
    }
    auto* host = dialog.findChild<ColorPage*>()->findChild<QCheckBox*>("checkBoxHost");
    host->setChecked(true);
    // The host mode has to be on in the camera model before the balance is requested, or the
    // request would not be one for the host.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return proxy.data("BalanceWhiteAutoHostEnable", role(FeatureRole::ValueRole)).toBool(); }, 5000));
    // Once is the mode that ends by itself: its return to Off is the sign the test waits for after
    // starting the acquisition.
    proxy.setData("BalanceWhiteAuto", QStringLiteral("Once"), role(FeatureRole::ValueRole));
    // Makes sure that the Off awaited below is a return from Once and not the value from before.
    ASSERT_EQ(proxy.data("BalanceWhiteAuto", role(FeatureRole::ValueRole)).toString(), "Once");

    controllerOf(key)->startAcquisition();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return proxy.data("BalanceWhiteAuto", role(FeatureRole::ValueRole)).toString() == "Off"; }, 60000));
    // Stopped before the gains are compared, so that no further images arrive while camera and
    // page are read one after the other.
    controllerOf(key)->stopAcquisition();

    // The scene is short of red and long of blue: the balance raised red above blue.
    const double red = cameraGain("AnalogRed");
    ASSERT_GT(red, cameraGain("AnalogBlue"));
    for (const QString& colour : colours) {
        // The expected number is read from the camera and not fixed in the test, since what the
        // balance arrives at matters less here than that the page shows the same.
        const double gain = cameraGain("Analog" + colour);
        QDoubleSpinBox* box = gainBox(colour);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shows(box, gain); }, 5000))
            << colour.toStdString() << ": shows " << box->value() << ", the camera holds " << gain;
    }
}
