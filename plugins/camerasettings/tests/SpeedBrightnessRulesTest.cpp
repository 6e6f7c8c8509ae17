// The two rules of the speed and brightness page, one at a time, on the in-memory camera: which
// gain rows are shown, and how the "Host" switches follow the pixel format.
#include <QCheckBox>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "ExposureAutoGroupBox.h"
#include "GainDisplayUseCase.h"
#include "MemoryCamera.h"

namespace camerasettings::test {
namespace {

using liblumeyard::FeatureRole;
using liblumeyard::SelectorBlock;
using liblumeyard::SelectorValues;
using liblumeyard::testing::MemoryCamera;
using liblumeyard::testing::NodeAccessStatus;
using liblumeyard::testing::role;

// An int because announce() takes role numbers, whereas set() takes the FeatureRole itself.
const int valueRole = role(FeatureRole::ValueRole);

// The four numbers are the ones SetUp() gives the Gain feature, so records differ in their access
// status alone.
SelectorValues record(NodeAccessStatus access)
{
    return {0.0, 24.0, 0.1, 1.0, QVariant::fromValue(access)};
}

struct Offered {
    const char* selectorValue;
    NodeAccessStatus access;
};

// The block is keyed by selector value first and by feature name second. Even an empty list yields
// the "Extra" entry, so blockOf({}) stands for a block that has entries but no gain, not for an
// empty block.
SelectorBlock blockOf(std::initializer_list<Offered> offered)
{
    SelectorBlock block;
    for (const Offered& entry : offered) {
        block[entry.selectorValue]["Gain"] = record(entry.access);
    }
    // Another feature under the same value says nothing about the gain.
    block["Extra"]["BlackLevel"] = record(NodeAccessStatus::ReadWrite);
    return block;
}

class GainRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The entries are spelled with a space, while the blocks and the use case name the same
        // values without one, as "AnalogAll".
        camera.addEnumeration("GainSelector", {"All", "Analog All", "Digital All"}, "All");
        camera.addFloat("Gain", 0, 24, 0.1, 1);
        // The rows get their parent before the window is shown, so that showing the window shows
        // them too, unless something has hidden them explicitly.
        for (QWidget* row : {&analog, &digital, &all}) {
            row->setParent(&window);
        }
        window.show();
    }
    // Stores the block without announcing it. The rows follow only when a change of Gain is
    // announced or a new use case is made.
    void offer(const SelectorBlock& block)
    {
        camera.set("GainSelector", FeatureRole::SelectorBlockRole, QVariant::fromValue(block));
    }
    // Each call makes a further use case on the same three widgets. Creating one already applies
    // the current block, which the tests that check shown() straight afterwards rely on.
    GainDisplayUseCase* rows()
    {
        return new GainDisplayUseCase(&camera, "Gain", "GainSelector", "AnalogAll", "DigitalAll", "All", {&analog},
                                      {&digital}, {&all}, &window);
    }
    // Asks isHidden(), the row's own flag, and not isVisible(), which would also depend on the
    // window. The order is fixed, so the expected texts don't depend on the order in which a block
    // was filled.
    QString shown() const
    {
        QStringList names;
        if (!all.isHidden()) {
            names << "All";
        }
        if (!analog.isHidden()) {
            names << "Analog";
        }
        if (!digital.isHidden()) {
            names << "Digital";
        }
        return names.join(", ");
    }

    MemoryCamera camera;
    // Declared before the rows, so it is destroyed after them. Each row then leaves its parent in
    // its own destructor; a window that went first would try to delete rows that are members and
    // not on the heap.
    QWidget window;
    QWidget analog;
    QWidget digital;
    QWidget all;
};

// A row is shown when its selector value has a gain record that is at least readable or writable;
// NotAvailable and NotImplemented count as no offer. If no value offers the gain, the "All" row is
// the fallback. With AnalogAll not implemented and DigitalAll read-only, only "Digital" remains.
TEST_F(GainRows, ShowTheRowsWhoseSelectorValueOffersTheGain)
{
    constexpr auto RW = NodeAccessStatus::ReadWrite;
    const struct {
        SelectorBlock block;
        const char* rows;
    } cases[] = {
        {blockOf({{"All", RW}}), "All"},
        {blockOf({}), "All"},
        {blockOf({{"AnalogAll", RW}}), "Analog"},
        {blockOf({{"DigitalAll", RW}}), "Digital"},
        {blockOf({{"AnalogAll", RW}, {"DigitalAll", RW}}), "Analog, Digital"},
        {blockOf({{"All", RW}, {"AnalogAll", RW}}), "All, Analog"},
        {blockOf({{"All", RW}, {"DigitalAll", RW}}), "All, Digital"},
        {blockOf({{"All", RW}, {"AnalogAll", RW}, {"DigitalAll", RW}}), "All, Analog, Digital"},
        {blockOf({{"AnalogAll", NodeAccessStatus::NotAvailable}}), "All"},
        {blockOf({{"AnalogAll", NodeAccessStatus::NotImplemented}, {"DigitalAll", NodeAccessStatus::ReadOnly}}),
         "Digital"},
        {blockOf({{"AnalogAll", NodeAccessStatus::WriteOnly}}), "Analog"},
    };
    // One use case serves all the cases, so each also checks the change from the rows of the case
    // before, including rows that have to come back.
    rows();
    for (const auto& c : cases) {
        offer(c.block);
        camera.announce("Gain", {valueRole});
        EXPECT_EQ(shown().toStdString(), c.rows);
    }
}

TEST_F(GainRows, OnlyAChangeOfTheGainReevaluatesThem)
{
    offer(blockOf({{"All", NodeAccessStatus::ReadWrite}}));
    rows();
    EXPECT_EQ(shown(), "All");
    offer(blockOf({{"AnalogAll", NodeAccessStatus::ReadWrite}, {"DigitalAll", NodeAccessStatus::ReadWrite}}));
    // The selector's own announcement changes nothing, even with the new block in place and both
    // roles named.
    camera.announce("GainSelector", {role(FeatureRole::SelectorBlockRole), valueRole});
    EXPECT_EQ(shown(), "All");
    // Here the maximum is announced and not the value, and the rows still catch up with the block
    // stored before.
    camera.announce("Gain", {role(FeatureRole::MaximumRole)});
    EXPECT_EQ(shown(), "Analog, Digital");
}

TEST_F(GainRows, WithoutCameraOrSelectorBlockOnlyTheAllRowIsShown)
{
    offer(blockOf({{"AnalogAll", NodeAccessStatus::ReadWrite}}));
    rows();
    EXPECT_EQ(shown(), "Analog");
    // An int can't be read as a SelectorBlock, so the selector now counts as having none, and
    // "Analog" has to give way to "All".
    camera.set("GainSelector", FeatureRole::SelectorBlockRole, QVariant(42));
    camera.announce("Gain", {valueRole});
    EXPECT_EQ(shown(), "All");

    // A usable block is put back first. With a camera the new use case would show "Analog", as at
    // the start of the test, so "All" is owed to the missing camera.
    offer(blockOf({{"AnalogAll", NodeAccessStatus::ReadWrite}}));
    camera.removeCamera();
    rows();
    EXPECT_EQ(shown(), "All");
}

class HostSwitch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The switch starts checked and the format starts as a Bayer one, so a test can see both
        // being taken away.
        camera.addBoolean("ExposureAutoHostEnable", true);
        camera.addEnumeration("ExposureAuto", {"Off", "Once", "Continuous"}, "Off");
        camera.addInteger("ExposureTime", 10, 1000000, 1, 10000);
        camera.addEnumeration("PixelFormat", {"Bayer RG8", "RGB8"}, "Bayer RG8");
        box.setCamera(&camera);
        box.show();
        host = box.findChild<QCheckBox*>("checkBoxHost");
        ASSERT_NE(host, nullptr);
        // Brings the box up to the camera's values before the checked state is asserted.
        camera.notifyAll();
        ASSERT_TRUE(host->isChecked());
        // Drops whatever was written during set-up, so the tests count only writes they cause
        // themselves.
        camera.writes.clear();
    }
    // The rule compares the value role itself, whatever the entry's display name.
    void announceFormat(const QString& format, QVector<int> roles = {valueRole})
    {
        // The format is stored whatever the roles say, so a test can change it and still leave the
        // value role out of the announcement.
        camera.set("PixelFormat", FeatureRole::ValueRole, format);
        camera.announce("PixelFormat", roles);
    }
    int hostWrites(bool value) const
    {
        return static_cast<int>(std::count_if(camera.writes.begin(), camera.writes.end(), [&](const auto& write) {
            return write.name == "ExposureAutoHostEnable" && write.value == QVariant(value);
        }));
    }

    MemoryCamera camera;
    // Declared after the camera, so it is destroyed first, while the pointer it was given is still
    // valid.
    ExposureAutoGroupBox box;
    QCheckBox* host = nullptr;
};

const QString plainTip = "Enables Auto Feature control via the host side";
// Built from plainTip, which must stay defined above it: objects at namespace scope in one file
// are initialized in order of definition.
const QString limitedTip = plainTip + " (only available for Bayer, Mono source pixel formats)";

// The lower-case spellings and the empty format disable the switch. The last case, "Mono8",
// follows disabled ones and so checks that the switch and its plain tip come back.
TEST_F(HostSwitch, FollowsThePixelFormatCaseSensitively)
{
    const struct {
        const char* format;
        bool enabled;
    } cases[] = {{"Mono12", true}, {"BayerRG8", true}, {"mono8", false}, {"bayerRG8", false},
                 {"RGB8", false},  {"", false},        {"Mono8", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        announceFormat(c.format);
        EXPECT_EQ(host->isEnabled(), c.enabled);
        EXPECT_EQ(host->toolTip(), c.enabled ? plainTip : limitedTip);
    }
}

TEST_F(HostSwitch, AFormatTheHostCannotDriveWritesFalseOnceAndOnlyWhenChecked)
{
    announceFormat("RGB8");
    EXPECT_FALSE(host->isChecked());
    EXPECT_FALSE(host->isEnabled());
    EXPECT_EQ(hostWrites(false), 1);
    announceFormat("BGR8");
    // The first format has already unchecked the switch, so the second has nothing to write. The
    // size counts writes of any feature, not just of this one.
    EXPECT_EQ(camera.writes.size(), 1);
}

TEST_F(HostSwitch, AnAnnouncementWithoutTheValueLeavesTheSwitchAlone)
{
    // The camera already holds "RGB8" here, but only the access status is announced, so the box
    // must not act on the format.
    announceFormat("RGB8", {role(FeatureRole::AccessStatusRole)});
    EXPECT_TRUE(host->isChecked());
    EXPECT_TRUE(host->isEnabled());
    EXPECT_TRUE(camera.writes.isEmpty());
}

}  // namespace
}  // namespace camerasettings::test
