// The network configuration dialog over the simulated GigE camera.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "AddressField.h"
#include "NetworkConfigDialog.h"
#include "NetworkConfigDialogs.h"
#include "OpenNetworkConfigDialogUseCase.h"
#include "crumbix/log/Journal.h"
#include "gentl/gentl.h"
#include "kestrel/core/DeviceManager.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/DeviceManager.h"
#include "simulation/SimProducer.h"

// Readable texts in failure messages (found by argument-dependent lookup, so next to QString).
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Drives the network configuration dialog with presses, typed keys and pasted text, and judges it
// by its widgets, the journal and the state of the simulated cameras. The fixture builds a
// manager, a parent widget and the use case over a reset simulation; Open() then brings up the
// dialog, whose widgets are found by object name. A press on a button starts a job on the thread
// pool, so tests wait until the groups are enabled again or the dialog is hidden before they read
// results. A changed access status needs a manager update before Open().
constexpr const char* kColour = "QVR24050001";  // GigE, 192.168.10.21/24 on 192.168.10.1/24
constexpr const char* kOther = "HLV0731";       // GigE, on the same interface
// Colours are compared as whole style sheet strings, so these two must match the dialog's text to
// the letter. A warning has a third look, which tests accept by comparing with "not red".
const QString kGreen = QStringLiteral("QLineEdit{ color: rgb(0, 128, 0); }");
const QString kRed = QStringLiteral("QLineEdit{ color: rgb(192, 0, 0); }");

// Takes the place of the message boxes and returns at once, so no modal box stops a test. One
// index in both lists belongs to one box.
class RecordedDialogs : public NetworkConfigDialogs {
public:
    void information(QWidget*, const QString& title, const QString& text) override
    {
        titles.push_back(title);
        texts.push_back(text);
    }
    std::vector<QString> titles, texts;
};

class NetworkConfigDialogTest : public ::testing::Test {
protected:
    // Calls a control function of the simulation by name, with F as its function pointer type, and
    // expects 0 back. A failed assertion leaves this helper but not the test that called it.
    // Functions whose result is not such a status go through Call directly.
    template <class F, class... Args>
    static void Control(const char* name, Args... args)
    {
        ASSERT_EQ(simulation::testing::SimProducer::Get().Call<F>(name, args...), 0) << name;
    }

    void SetUp() override
    {
        // QApplication keeps references to argc and argv as long as it lives, so they are static.
        // A process can have one application object, so the first test creates it and later ones
        // share it.
        static int argc = 1;
        static char name[] = "moduletree_network_dialog_test";
        static char* argv[] = {name, nullptr};
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
        // mkdtemp() writes the directory's name over the X characters, so the pattern has to be a
        // writable array.
        char pattern[] = "/tmp/lumeyard-netdialog-gentl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        setenv("GENICAM_GENTL64_PATH", pattern, 1);
        // The search path and the reset come before the library is initialized, so that it starts
        // on this test's world and not on an address or delay left by an earlier one.
        Control<PSimCtl_Reset>("SimCtl_Reset");
        kestrel::Library::Initialize();
        manager_ = std::make_shared<liblumeyard::CameraManager>();
        // Key() looks cameras up in the manager's snapshot, so one update has to run before a
        // dialog can be opened.
        manager_->deviceManager().update(500);
        dock_ = std::make_unique<QWidget>();
        // The callback counts just the calls made off the GUI thread, separately for pausing and
        // resuming, so a test can tell that the job itself made them.
        useCase_ = new OpenNetworkConfigDialogUseCase(manager_, dock_.get(), [this](bool paused) {
            if (std::this_thread::get_id() != guiThread_)
                ++(paused ? pausedOffGui_ : resumedOffGui_);
        });
        dialogs_ = std::make_shared<RecordedDialogs>();
        useCase_->setDialogs(dialogs_);
        // Taking the entries empties the journal, so a later ErrorsOf() does not see messages from
        // the setup.
        crumbix::log::Journal::Instance().TakeAll();
    }
    // The parent widget goes first and takes the use case along, while the manager and the library
    // still exist. The library is closed last, after the fixture has let go of its manager.
    void TearDown() override
    {
        dock_.reset();
        manager_.reset();
        kestrel::Library::Close();
    }

    NetworkConfigDialog* Dialog() const { return useCase_->dialog(); }
    // Object names are matched at run time, so a renamed widget still compiles here and shows up
    // as a failure with the name looked for.
    template <class W>
    W* Child(const char* name) const
    {
        W* widget = Dialog()->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* Edit(const char* name) const { return Child<QLineEdit>(name); }
    QPushButton* Button(const char* name) const { return Child<QPushButton>(name); }

    // Translates a camera's ID into the key the dialog is opened with. An unknown ID fails the
    // test and gives an empty key.
    QString Key(const char* id) const
    {
        for (const auto& d : manager_->deviceManager().snapshot().deviceDescriptors)
            if (d->ID() == id)
                return QString::fromStdString(d->Key());
        ADD_FAILURE() << "no device " << id;
        return {};
    }

    void Open(const char* id = kColour) { useCase_->openNetworkConfigDialog(Key(id)); }

    // setText() also works on disabled fields, so a test can fill them while DHCP is chosen, where
    // typed keys would be ignored.
    void SetSetup(const QString& ip, const QString& mask, const QString& gateway)
    {
        Edit("lineEditDeviceSetupIp")->setText(ip);
        Edit("lineEditDeviceSetupSubnet")->setText(mask);
        Edit("lineEditDeviceSetupGateway")->setText(gateway);
    }

    // Lets a job that a press started run to its end and its refill happen.
    static void Settle()
    {
        // The order matters: a job hands its result to the GUI thread, so events are processed
        // after the job has ended, not before.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
        QCoreApplication::processEvents();
    }

    // One group stands for the form as a whole. It is disabled while a job runs and while the
    // dialog's camera is lost.
    bool GroupsEnabled() const { return Child<QGroupBox>("groupBox_2")->isEnabled(); }

    // Journal entries at level Error whose title names the camera.
    static std::vector<std::string> ErrorsOf(const std::string& serial)
    {
        std::vector<std::string> messages;
        // This takes the whole journal, including entries that do not match. A second call
        // therefore reports just what was logged since the first.
        for (const auto& entry : crumbix::log::Journal::Instance().TakeAll())
            if (entry.level == crumbix::log::Level::Error && entry.title == "[" + serial + "]")
                messages.push_back(entry.message);
        return messages;
    }

    // Asks the SDK's device manager after a fresh update, not the snapshot the dialog works from,
    // so the answer shows whether the camera is present now.
    static bool Listed(const char* id)
    {
        auto& manager = kestrel::core::DeviceManager::Instance();
        manager.Update(true, {});
        for (const auto& d : manager.Devices())
            if (d->ID() == id)
                return true;
        return false;
    }

    std::shared_ptr<liblumeyard::CameraManager> manager_;
    std::unique_ptr<QWidget> dock_;
    // Not deleted by the fixture, because dock_ was given to it as its parent.
    OpenNetworkConfigDialogUseCase* useCase_ = nullptr;
    std::shared_ptr<RecordedDialogs> dialogs_;
    // Set when the fixture is constructed, on the thread that also runs the test and the GUI.
    const std::thread::id guiThread_ = std::this_thread::get_id();
    // Atomic because the pause callback increments these on pool threads while the test reads them
    // on the GUI thread.
    std::atomic<int> pausedOffGui_{0};
    std::atomic<int> resumedOffGui_{0};
};

TEST_F(NetworkConfigDialogTest, DeviceOnTheInterfaceNetworkIsProposedItsOwnAddresses)
{
    Open();
    ASSERT_TRUE(Dialog()->isVisible());
    EXPECT_EQ(Dialog()->windowTitle(), "Device network configuration");
    EXPECT_EQ(Edit("lineEditInfoSerial")->text(), kColour);
    EXPECT_EQ(Edit("lineEditInfoMAC")->text(), "00:16:3e:00:01:01");
    EXPECT_EQ(Edit("lineEditDeviceCurrentIp")->styleSheet(), kGreen);
    EXPECT_EQ(Edit("lineEditInterfaceCurrentSubnet")->styleSheet(), kGreen);
    EXPECT_EQ(Edit("lineEditDeviceSetupIp")->text(), "192.168.10.21");
    EXPECT_EQ(Edit("lineEditDeviceSetupGateway")->text(), "192.168.10.254");
    EXPECT_EQ(Edit("lineEditDeviceSettingIp")->text(), "192.168.10.21");
    // The camera starts with DHCP: the setup fields follow the DHCP choice.
    EXPECT_TRUE(Child<QCheckBox>("checkBoxDeviceSettingDhcp")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>("radioButtonDeviceSetupDhcp")->isChecked());
    EXPECT_FALSE(Edit("lineEditDeviceSetupIp")->isEnabled());
    EXPECT_TRUE(Button("pushButtonDeviceForceTemporary")->isEnabled());
    EXPECT_TRUE(Button("pushButtonDeviceWriteSettings")->isEnabled());

    // A persistent address makes the setup fields editable and can be written with a reboot only,
    // so the plain write button goes off while the other stays on.
    Child<QRadioButton>("radioButtonDeviceSetupPersistentIp")->setChecked(true);
    EXPECT_TRUE(Edit("lineEditDeviceSetupIp")->isEnabled());
    EXPECT_FALSE(Button("pushButtonDeviceWriteSettings")->isEnabled());
    EXPECT_TRUE(Button("pushButtonDeviceWriteSettingsAndReboot")->isEnabled());
}

TEST_F(NetworkConfigDialogTest, DeviceOnAnotherNetworkIsProposedTheInterfaceNetwork)
{
    Control<PSimCtl_SetDeviceIPConfig>("SimCtl_SetDeviceIPConfig", kColour, 0x0A010203u, 0xFF000000u, 0u);
    Open();
    EXPECT_EQ(Edit("lineEditDeviceCurrentIp")->styleSheet(), kRed);
    EXPECT_EQ(Edit("lineEditInterfaceCurrentIp")->styleSheet(), kRed);
    // The proposal is the interface's network with the last part left open. The mask and gateway
    // are filled in whole, so the address is what keeps the buttons off.
    EXPECT_EQ(Edit("lineEditDeviceSetupIp")->text(), "192.168.10.");
    EXPECT_EQ(Edit("lineEditDeviceSetupSubnet")->text(), "255.255.255.0");
    EXPECT_EQ(Edit("lineEditDeviceSetupGateway")->text(), "192.168.10.254");
    // The prefix alone is no address.
    EXPECT_FALSE(Button("pushButtonDeviceForceTemporary")->isEnabled());
    EXPECT_FALSE(Button("pushButtonDeviceWriteSettingsAndReboot")->isEnabled());
}

TEST_F(NetworkConfigDialogTest, ValidationColoursAndButtons)
{
    Open();
    Child<QRadioButton>("radioButtonDeviceSetupPersistentIp")->setChecked(true);
    struct Row {
        const char *ip, *mask, *gateway;
        bool ipValid, maskValid, gatewayValid;
    };
    const Row rows[] = {
        {"127.0.0.5", "255.255.255.0", "192.168.10.254", false, true, true},
        {"192.168.10.50", "255.0.255.0", "0.0.0.0", true, false, true},
        {"192.168.10.50", "0.0.0.0", "0.0.0.0", true, true, true},
        {"192.168.10.50", "255.255.255.255", "127.0.0.1", true, true, false},
        {"0.1.2.3", "255.255.255.0", "192.168.10.254", false, true, true},
        {"192.168..50", "255.255.255.0", "192.168.10.254", false, true, true},
    };
    for (const Row& row : rows) {
        SetSetup(row.ip, row.mask, row.gateway);
        // A valid address may carry a warning's colour.
        EXPECT_EQ(Edit("lineEditDeviceSetupIp")->styleSheet() != kRed, row.ipValid) << row.ip;
        EXPECT_EQ(Edit("lineEditDeviceSetupSubnet")->styleSheet(), row.maskValid ? kGreen : kRed) << row.mask;
        EXPECT_EQ(Edit("lineEditDeviceSetupGateway")->styleSheet(), row.gatewayValid ? kGreen : kRed) << row.gateway;
        // One bad field is enough to block both buttons, even when the other two are green.
        const bool valid = row.ipValid && row.maskValid && row.gatewayValid;
        EXPECT_EQ(Button("pushButtonDeviceForceTemporary")->isEnabled(), valid) << row.ip;
        EXPECT_EQ(Button("pushButtonDeviceWriteSettingsAndReboot")->isEnabled(), valid) << row.ip;
    }

    // Typed text goes through the input mask the same way.
    QLineEdit* ip = Edit("lineEditDeviceSetupIp");
    // Typing goes key by key through the input mask, where a dot moves the cursor on to the next
    // part. setText() above replaces the text in one step.
    ip->clear();
    ip->setFocus();
    QTest::keyClicks(ip, "127.0.0.5");
    EXPECT_EQ(ip->styleSheet(), kRed) << ip->text().toStdString();
    EXPECT_FALSE(Button("pushButtonDeviceForceTemporary")->isEnabled());
}

TEST_F(NetworkConfigDialogTest, ChoosingDhcpKeepsTheWriteButtonsToValidAddresses)
{
    struct Row {
        std::uint32_t currentIp, currentMask;  // 0: the camera's own configuration
        const char* typedIp;                   // nullptr: the proposal stays
    };
    // On another network the proposal is a bare prefix.
    const Row rows[] = {
        {0, 0, "127.0.0.5"},
        {0x0A010203u, 0xFF000000u, nullptr},
    };
    for (const Row& row : rows) {
        if (row.currentIp != 0)
            Control<PSimCtl_SetDeviceIPConfig>("SimCtl_SetDeviceIPConfig", kColour, row.currentIp, row.currentMask, 0u);
        Open();
        // The address is spoiled while the fields are editable, and DHCP is chosen afterwards. The
        // fields are then disabled but keep their text.
        Child<QRadioButton>("radioButtonDeviceSetupPersistentIp")->setChecked(true);
        if (row.typedIp)
            Edit("lineEditDeviceSetupIp")->setText(row.typedIp);
        Child<QRadioButton>("radioButtonDeviceSetupDhcp")->setChecked(true);
        const std::string what = row.typedIp ? row.typedIp : "proposal";
        // With a valid address, DHCP enables the plain write. An invalid text left in the disabled
        // field must still block it, because a write would store that address too.
        EXPECT_FALSE(Button("pushButtonDeviceWriteSettings")->isEnabled()) << what;
        EXPECT_FALSE(Button("pushButtonDeviceWriteSettingsAndReboot")->isEnabled()) << what;

        // What a press would have stored shows in the device's settings when the dialog opens again.
        QTest::mouseClick(Button("pushButtonDeviceWriteSettings"), Qt::LeftButton);
        Settle();
        Dialog()->reject();
        // Opening again reads the stored settings from the camera, so an address written by the
        // press above would show up here.
        Open();
        EXPECT_EQ(Edit("lineEditDeviceSettingIp")->text(), "192.168.10.21") << what;
        Dialog()->reject();
    }
}

TEST_F(NetworkConfigDialogTest, TypingContinuesTheProposedAddress)
{
    struct Row {
        std::uint32_t currentIp, currentMask;  // 0: the camera's own configuration
        const char* keys;                      // '<' is a backspace
        const char* expected;
    };
    const Row rows[] = {
        {0, 0, "<<77", "192.168.10.77"},                    // its own address, cursor at the end
        {0x0A010203u, 0xFF000000u, "77", "192.168.10.77"},  // the network's prefix, cursor after it
    };
    for (const Row& row : rows) {
        if (row.currentIp != 0)
            Control<PSimCtl_SetDeviceIPConfig>("SimCtl_SetDeviceIPConfig", kColour, row.currentIp, row.currentMask, 0u);
        Open();
        Child<QRadioButton>("radioButtonDeviceSetupPersistentIp")->setChecked(true);
        // The test sets neither focus nor cursor, because the position in which the dialog leaves
        // the cursor is what is being checked.
        QLineEdit* ip = Edit("lineEditDeviceSetupIp");
        for (const char* key = row.keys; *key != '\0'; ++key) {
            if (*key == '<')
                QTest::keyClick(ip, Qt::Key_Backspace);
            else
                QTest::keyClick(ip, *key);
        }
        EXPECT_EQ(ip->text(), row.expected) << row.keys;
        Dialog()->reject();
    }
}

TEST_F(NetworkConfigDialogTest, AddressesNoDeviceCanHaveAreRefusedWithTheirReason)
{
    Open();  // on 192.168.10.1/24
    Child<QRadioButton>("radioButtonDeviceSetupPersistentIp")->setChecked(true);
    struct Row {
        const char *ip, *mask;
        const char* reason;  // empty: accepted
    };
    const Row rows[] = {
        {"192.168.10.0", "255.255.255.0", "This is the network address of the subnet."},
        {"192.168.10.255", "255.255.255.0", "This is the broadcast address of the subnet."},
        {"192.168.0.0", "255.255.0.0", "This is the network address of the subnet."},
        {"192.168.10.255", "255.255.0.0", ""},
        {"192.168.10.3", "255.255.255.252", "This is the broadcast address of the subnet."},
        {"192.168.10.0", "255.255.255.254", ""},  // a point-to-point pair has no network or broadcast
        {"192.168.10.0", "0.0.0.0", ""},
        {"224.0.0.1", "255.255.255.0", "Multicast addresses cannot be given to a device."},
        {"239.255.255.250", "255.255.255.0", "Multicast addresses cannot be given to a device."},
        {"255.255.255.255", "255.255.255.0", "255.255.255.255 is the broadcast address of every network."},
        {"0.0.0.0", "255.255.255.0", "Addresses starting with 0 do not name a device."},
        {"127.0.0.5", "255.255.255.0", "Addresses starting with 127 are the host's loopback addresses."},
        {"192.168.10.1", "255.255.255.0", "This is the address of the host interface."},
        {"192.168.10.50", "255.255.255.0", ""},
    };
    QLineEdit* ip = Edit("lineEditDeviceSetupIp");
    for (const Row& row : rows) {
        SetSetup(row.ip, row.mask, "0.0.0.0");
        const bool accepted = *row.reason == '\0';
        EXPECT_EQ(ip->styleSheet(), accepted ? kGreen : kRed) << row.ip << "/" << row.mask;
        // An accepted address must have an empty tooltip as well, so a leftover reason from the
        // row before would fail here.
        EXPECT_EQ(ip->toolTip().toStdString(), row.reason) << row.ip << "/" << row.mask;
        EXPECT_EQ(Button("pushButtonDeviceForceTemporary")->isEnabled(), accepted) << row.ip << "/" << row.mask;
        EXPECT_EQ(Button("pushButtonDeviceWriteSettingsAndReboot")->isEnabled(), accepted) << row.ip;
    }
}

// A typed text that is no whole address, or an address that would break the link, is refused
// with its reason and blocks the buttons. The field's text() drops the blanks of empty places,
// so "255.255.255." used to read as an address and the conversion's 0 reached the camera as
// "no mask"; "1 2" in a part read as 12.
TEST_F(NetworkConfigDialogTest, ATypedTextThatIsNoUsableAddressIsRefusedWithItsReason)
{
    Open();  // 192.168.10.21/24 on 192.168.10.1/24; the other camera at 192.168.10.22
    Child<QRadioButton>("radioButtonDeviceSetupPersistentIp")->setChecked(true);
    const char* notWhole =
        "Not a whole address: each of its four parts needs one to three digits, without blanks between them.";
    struct Row {
        const char* field;
        const char* typed;
        const char* reason;
    };
    const Row rows[] = {
        {"lineEditDeviceSetupSubnet", "255.255.255.", notWhole},
        {"lineEditDeviceSetupGateway", "192.168.10.", notWhole},
        {"lineEditDeviceSetupIp", "192.168.10.", notWhole},
        {"lineEditDeviceSetupIp", "1 2.168.10.50", notWhole},
        {"lineEditDeviceSetupIp", "300.1.1.1", "Each part of an address is 0 to 255."},
        {"lineEditDeviceSetupIp", "192.168.10.22", "Another device on this interface has this address."},
        {"lineEditDeviceSetupGateway", "10.0.0.1", "The gateway must lie in the device's subnet."},
        {"lineEditDeviceSetupGateway", "192.168.10.255",
         "The gateway cannot be the subnet's network or broadcast address."},
        {"lineEditDeviceSetupGateway", "255.255.255.255", "This address cannot be a gateway."},
        {"lineEditDeviceSetupGateway", "224.0.0.1", "This address cannot be a gateway."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.field) + " " + row.typed);
        // Restores a valid form for each row, and the assertion after it proves that the retyped
        // field alone turns the buttons off.
        SetSetup("192.168.10.50", "255.255.255.0", "192.168.10.254");
        ASSERT_TRUE(Button("pushButtonDeviceForceTemporary")->isEnabled());
        QLineEdit* edit = Edit(row.field);
        edit->clear();
        edit->setFocus();
        QTest::keyClicks(edit, row.typed);
        // The failure message uses displayText(), which keeps the blanks of empty places that
        // text() drops.
        EXPECT_EQ(edit->styleSheet(), kRed) << edit->displayText().toStdString();
        EXPECT_EQ(edit->toolTip().toStdString(), row.reason);
        EXPECT_FALSE(Button("pushButtonDeviceForceTemporary")->isEnabled());
        EXPECT_FALSE(Button("pushButtonDeviceWriteSettingsAndReboot")->isEnabled());
    }

    // An empty mask or gateway means none, as 0.0.0.0 typed whole does.
    SetSetup("192.168.10.50", "", "");
    EXPECT_EQ(Edit("lineEditDeviceSetupSubnet")->styleSheet(), kGreen);
    EXPECT_EQ(Edit("lineEditDeviceSetupGateway")->styleSheet(), kGreen);
    EXPECT_TRUE(Button("pushButtonDeviceForceTemporary")->isEnabled());

    // An address outside the host interface's subnet, or a subnet given to the device that
    // leaves the host outside, may be meant, but is said to be so.
    const struct {
        const char *ip, *mask, *warning;
    } warned[] = {
        {"10.1.2.3", "255.0.0.0", "outside the host interface's subnet"},
        {"192.168.10.61", "255.255.255.252", "outside the subnet given to the device"},
        {"192.168.10.50", "255.255.255.255", "outside the subnet given to the device"},
    };
    for (const auto& row : warned) {
        SetSetup(row.ip, row.mask, "0.0.0.0");
        EXPECT_NE(Edit("lineEditDeviceSetupIp")->styleSheet(), kRed) << row.ip;
        EXPECT_TRUE(Edit("lineEditDeviceSetupIp")->toolTip().contains(row.warning))
            << row.ip << "/" << row.mask << ": " << Edit("lineEditDeviceSetupIp")->toolTip().toStdString();
        EXPECT_TRUE(Button("pushButtonDeviceForceTemporary")->isEnabled()) << row.ip;
    }
}

// A pasted address reaches the camera as it was copied, by key or through the field's menu:
// the input mask would have put a leading blank into the first place and sent 19.2.168.105. A
// text that holds no one address is refused, and the field keeps what it had.
TEST_F(NetworkConfigDialogTest, APastedAddressIsForcedAsCopied)
{
    // Without a delay the camera is back right after the force, so the dialog can refill with its
    // new address.
    Control<PSimCtl_SetReappearDelay>("SimCtl_SetReappearDelay", kColour, 0u);
    Open();
    Child<QRadioButton>("radioButtonDeviceSetupPersistentIp")->setChecked(true);
    SetSetup("192.168.10.21", "255.255.255.0", "0.0.0.0");
    // The cast relies on the form using AddressLineEdit for this field. The type is needed for
    // createContextMenu().
    auto* ip = static_cast<AddressLineEdit*>(Edit("lineEditDeviceSetupIp"));
    // Both ways of pasting are held as std::function, because two lambdas have different types and
    // could not stand in one list below.
    const std::function<void()> byKey = [&] { QTest::keyClick(ip, Qt::Key_V, Qt::ControlModifier); };
    const std::function<void()> byMenu = [&] {
        const std::unique_ptr<QMenu> menu(ip->createContextMenu());
        QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"));
        ASSERT_NE(paste, nullptr);
        paste->trigger();
    };
    struct Row {
        const char* pasted;
        const char* taken;  // empty: refused
    };
    // Blanks and words around a single address are dropped. A blank inside a part, a part above
    // 255 and a text without an address are refused.
    const Row rows[] = {
        {" 192.168.10.50 ", "192.168.10.50"},
        {"IP: 192.168.10.51,", "192.168.10.51"},
        {"1 2.168.10.50", ""},
        {"192.168.10.300", ""},
        {"none", ""},
        {"", ""},
    };
    for (const auto& [how, paste] : {std::pair{"key", byKey}, std::pair{"menu", byMenu}}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(how) + " \"" + row.pasted + "\"");
            ip->clear();
            ip->setFocus();
            // What an empty field reads as depends on its input mask, so the text is taken after
            // clear() instead of being assumed empty.
            const QString before = ip->text();
            QApplication::clipboard()->setText(QString::fromLatin1(row.pasted));
            paste();
            EXPECT_EQ(ip->text(), *row.taken == '\0' ? before : QString::fromLatin1(row.taken));
        }
    }
    ip->clear();
    QApplication::clipboard()->setText(QStringLiteral(" 192.168.10.50"));
    byMenu();
    EXPECT_EQ(ip->styleSheet(), kGreen);
    // The press disables the groups before it returns, so the wait below ends with the refill and
    // not with the state before the press.
    QTest::mouseClick(Button("pushButtonDeviceForceTemporary"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(GroupsEnabled(), 10000);
    // The current address comes from the camera after the refill, so it shows what the camera
    // received, not what the field held.
    EXPECT_EQ(Edit("lineEditDeviceCurrentIp")->text(), "192.168.10.50");
    EXPECT_EQ(Edit("lineEditDeviceCurrentSubnet")->text(), "255.255.255.0");
}

TEST_F(NetworkConfigDialogTest, ForceTemporaryRefillsWithTheForcedAddress)
{
    Control<PSimCtl_SetReappearDelay>("SimCtl_SetReappearDelay", kColour, 0u);
    Open();
    Child<QRadioButton>("radioButtonDeviceSetupPersistentIp")->setChecked(true);
    SetSetup("192.168.10.60", "255.255.255.0", "192.168.10.254");
    QTest::mouseClick(Button("pushButtonDeviceForceTemporary"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(GroupsEnabled(), 10000);
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_EQ(Edit("lineEditDeviceCurrentIp")->text(), "192.168.10.60");
    // The wait above ends after a refill, which alone does not say how the job went, so the
    // journal is checked for errors too.
    EXPECT_TRUE(ErrorsOf(kColour).empty());
}

TEST_F(NetworkConfigDialogTest, DeviceThatCannotBeReadOffersOnlyTheForce)
{
    Control<PSimCtl_SetForeignAccess>("SimCtl_SetForeignAccess", kColour, DEVICE_ACCESS_STATUS_NOACCESS);
    // The changed access status reaches the dialog through the manager's snapshot, so the manager
    // is updated before opening.
    manager_->deviceManager().update(500);
    Open();
    // An empty address field still returns the dots of its input mask, so they are removed before
    // the check.
    EXPECT_TRUE(Edit("lineEditDeviceSettingIp")->text().remove(QLatin1Char('.')).trimmed().isEmpty());
    EXPECT_FALSE(Child<QCheckBox>("checkBoxDeviceSettingDhcp")->isChecked());
    // Neither way of configuring can be chosen, as the stored settings are out of reach. The force
    // stays on because the proposed address is valid without them.
    EXPECT_FALSE(Child<QRadioButton>("radioButtonDeviceSetupDhcp")->isEnabled());
    EXPECT_FALSE(Child<QRadioButton>("radioButtonDeviceSetupPersistentIp")->isEnabled());
    EXPECT_TRUE(Button("pushButtonDeviceForceTemporary")->isEnabled());
    EXPECT_FALSE(Button("pushButtonDeviceWriteSettings")->isEnabled());
    EXPECT_FALSE(Button("pushButtonDeviceWriteSettingsAndReboot")->isEnabled());
}

TEST_F(NetworkConfigDialogTest, EachDeviceStartsFromAFreshForm)
{
    // A DHCP camera first: its choice checks "DHCP" and disables the setup fields.
    Open();
    ASSERT_TRUE(Child<QRadioButton>("radioButtonDeviceSetupDhcp")->isChecked());
    // Leaves as much behind as possible: the status text is set and the groups are disabled when
    // the dialog closes.
    Dialog()->onDeviceLost(Key(kColour));
    Dialog()->reject();

    // Then a camera on another network that cannot be opened: the case the force exists for.
    Control<PSimCtl_SetDeviceIPConfig>("SimCtl_SetDeviceIPConfig", kOther, 0x0A010203u, 0xFF000000u, 0u);
    Control<PSimCtl_SetForeignAccess>("SimCtl_SetForeignAccess", kOther, DEVICE_ACCESS_STATUS_NOACCESS);
    manager_->deviceManager().update(500);
    Open(kOther);
    EXPECT_EQ(Edit("lineEditInfoSerial")->text(), kOther);
    EXPECT_TRUE(Child<QLabel>("labelDeviceStatus")->text().isEmpty());
    // Neither choice may remain from the first camera. With DHCP still checked, the setup fields
    // would stay disabled and the new address could not be typed.
    EXPECT_FALSE(Child<QRadioButton>("radioButtonDeviceSetupDhcp")->isChecked());
    EXPECT_FALSE(Child<QRadioButton>("radioButtonDeviceSetupPersistentIp")->isChecked());
    QLineEdit* ip = Edit("lineEditDeviceSetupIp");
    ASSERT_TRUE(ip->isEnabled());
    // The proposal is "192.168.10." with the cursor behind it, so typing 50 completes the address.
    QTest::keyClicks(ip, "50");
    EXPECT_EQ(ip->text(), "192.168.10.50");
    EXPECT_TRUE(Button("pushButtonDeviceForceTemporary")->isEnabled());
    EXPECT_FALSE(Button("pushButtonDeviceWriteSettings")->isEnabled());
    EXPECT_FALSE(Button("pushButtonDeviceWriteSettingsAndReboot")->isEnabled());
}

TEST_F(NetworkConfigDialogTest, ClosingDuringAJobHidesWhenItEndsAndTheFailureIsLogged)
{
    // With the longest possible delay the camera does not come back during the test, so the force
    // has to end in a failure.
    Control<PSimCtl_SetReappearDelay>("SimCtl_SetReappearDelay", kColour, UINT32_MAX);
    Open();
    // DHCP is still chosen here. The force takes the address fields as they are and does not need
    // the persistent choice.
    SetSetup("192.168.10.60", "255.255.255.0", "192.168.10.254");
    QTest::mouseClick(Button("pushButtonDeviceForceTemporary"), Qt::LeftButton);
    EXPECT_FALSE(GroupsEnabled());
    Dialog()->reject();
    EXPECT_TRUE(Dialog()->isVisible());  // the job takes a second: the dialog waits for it
    QTRY_VERIFY_WITH_TIMEOUT(Dialog()->isHidden(), 10000);
    EXPECT_FALSE(GroupsEnabled());  // hidden without a refill
    // The job pauses once and resumes once, both away from the GUI thread. The resume must come
    // after a failure as well, or the updater would stay paused.
    EXPECT_EQ(pausedOffGui_.load(), 1);
    EXPECT_EQ(resumedOffGui_.load(), 1);
    EXPECT_EQ(ErrorsOf(kColour), std::vector<std::string>{"Forcing addresses failed."});
}

TEST_F(NetworkConfigDialogTest, WriteAndRebootDoesNotResetAfterAFailedWrite)
{
    // A camera that is reset stays away for a minute, far longer than the checks take, so Listed()
    // tells a reset camera from one that was left alone.
    Control<PSimCtl_SetReappearDelay>("SimCtl_SetReappearDelay", kColour, 60000u);
    Open();
    Child<QRadioButton>("radioButtonDeviceSetupPersistentIp")->setChecked(true);
    SetSetup("192.168.10.77", "255.255.255.0", "192.168.10.254");
    // The test does not lift this failure before the second attempt, which is expected to succeed,
    // so the first write has to use it up.
    Control<PSimCtl_FailRegisterWrite>("SimCtl_FailRegisterWrite", kColour, std::uint64_t{0x0014}, GC_ERR_IO);
    QTest::mouseClick(Button("pushButtonDeviceWriteSettingsAndReboot"), Qt::LeftButton);
    // The box is shown within the press itself, before the result of the write is known, so it
    // appears even though the write fails.
    ASSERT_EQ(dialogs_->titles.size(), 1u);
    EXPECT_EQ(dialogs_->titles[0], "Info");
    EXPECT_EQ(dialogs_->texts[0],
              "After a device reboot it can take up to 20 seconds before the device becomes visible again.");
    QTRY_VERIFY_WITH_TIMEOUT(Dialog()->isHidden(), 10000);
    // Reading the errors also clears them, so the check after the second attempt starts from an
    // empty journal.
    const auto errors = ErrorsOf(kColour);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(Listed(kColour)) << "the device was reset after its write failed";

    // The same with a write that succeeds restarts the device.
    Open();
    Child<QRadioButton>("radioButtonDeviceSetupPersistentIp")->setChecked(true);
    SetSetup("192.168.10.77", "255.255.255.0", "192.168.10.254");
    QTest::mouseClick(Button("pushButtonDeviceWriteSettingsAndReboot"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Dialog()->isHidden(), 10000);
    EXPECT_TRUE(ErrorsOf(kColour).empty());
    // A successful write is followed by the reset, and the delay set above keeps the camera off
    // the list.
    EXPECT_FALSE(Listed(kColour));
}

TEST_F(NetworkConfigDialogTest, LostAndFoundOfItsOwnDeviceOnly)
{
    Open();
    auto* status = Child<QLabel>("labelDeviceStatus");
    // The dialog compares keys, so the loss of a different device must leave the form enabled.
    Dialog()->onDeviceLost(QStringLiteral("another key"));
    EXPECT_TRUE(GroupsEnabled());
    Dialog()->onDeviceLost(Key(kColour));
    EXPECT_FALSE(GroupsEnabled());
    EXPECT_EQ(status->text(), "Device currently not available");
    // Finding the camera again undoes both effects of the loss: the groups are enabled and the
    // status text is emptied.
    Dialog()->onDeviceFound(manager_->deviceManager().findDeviceDescriptor(Key(kColour)));
    EXPECT_TRUE(GroupsEnabled());
    EXPECT_TRUE(status->text().isEmpty());
}

TEST_F(NetworkConfigDialogTest, AFoundDeviceRefillsOnlyAShownDialogAndLeavesOtherCursors)
{
    struct Row {
        bool shown;
    };
    // The same loss and return are played once with the dialog open and once with it hidden.
    for (const Row row : {Row{true}, Row{false}}) {
        Open();
        if (!row.shown)
            Dialog()->reject();
        // Override cursors form a stack. If the refill restored one more than it had set, this one
        // would be gone at the end.
        QApplication::setOverrideCursor(Qt::BusyCursor);  // another component's
        Control<PSimCtl_DisconnectDevice>("SimCtl_DisconnectDevice", kColour);
        manager_->deviceManager().update(500);
        // Opening the dialog has already opened the camera, so the count is reset here to leave
        // just what the return of the camera causes.
        simulation::testing::SimProducer::Get().Call<PSimCtl_ResetCallCounts>("SimCtl_ResetCallCounts");
        // Connected after the dialog: it has seen the signal when this has.
        int found = 0;
        // The receiver lives on the GUI thread, so the signal is queued to it. It is declared
        // after the counter, so it is destroyed and disconnected first.
        QObject receiver;
        QObject::connect(&manager_->deviceManager(), &liblumeyard::DeviceManager::deviceFound, &receiver,
                         [&found] { ++found; });
        Control<PSimCtl_ReconnectDevice>("SimCtl_ReconnectDevice", kColour);
        // From a pool thread, as the module updater does: the signal arrives queued.
        std::thread([this] { manager_->deviceManager().update(500); }).join();
        EXPECT_TRUE(QTest::qWaitFor([&found] { return found > 0; }, 10000));

        // A hidden dialog must neither reappear when its camera returns nor open the camera to
        // read its settings.
        EXPECT_EQ(Dialog()->isVisible(), row.shown);
        const auto opened =
            simulation::testing::SimProducer::Get().Call<PSimCtl_GetCallCount>("SimCtl_GetCallCount", "IFOpenDevice");
        EXPECT_EQ(opened > 0, row.shown) << "shown " << row.shown;  // a refill reads the stored settings
        const QCursor* cursor = QApplication::overrideCursor();
        EXPECT_TRUE(cursor != nullptr && cursor->shape() == Qt::BusyCursor) << "shown " << row.shown;
        // The application outlives this test, so the whole cursor stack is emptied for the next
        // row and for later tests.
        while (QApplication::overrideCursor() != nullptr)
            QApplication::restoreOverrideCursor();
        Dialog()->reject();
    }
}

TEST_F(NetworkConfigDialogTest, OpeningFailuresAreShownInAnInformationBox)
{
    // An unknown key and a camera without network settings fail at different points, and each must
    // give exactly one box with its own text.
    useCase_->openNetworkConfigDialog(QStringLiteral("no such key"));
    useCase_->openNetworkConfigDialog(Key("QVR24050002"));  // a USB3 camera
    ASSERT_EQ(dialogs_->texts.size(), 2u);
    EXPECT_EQ(dialogs_->titles[0], "Information");
    EXPECT_EQ(dialogs_->texts[0], "Device not found or not accessible.");
    EXPECT_EQ(dialogs_->texts[1], "The TL doesn't support network configuration.");
}

}  // namespace
