// Exports against the SDK and the simulated producer.
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "CameraFixture.h"
#include "SaveXmlUseCase.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Port.h"
#include "kestrel/core/System.h"

namespace {

// The fixture's camera manager over the simulated world, and the dialog seam answering `answer_`.
class SaveXmlUseCaseTest : public liblumeyard::test::CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        manager_ = manager;
        useCase_ = std::make_unique<SaveXmlUseCase>(manager_, nullptr);
        useCase_->setFileDialog([this](QWidget*, const QString& title, const QString& proposal, const QString& filter) {
            ++dialogs_;
            title_ = title;
            proposal_ = proposal;
            filter_ = filter;
            return answer_;
        });
    }
    // Releases in reverse order of creation: the use case was built on the manager, and this
    // fixture's reference to the manager has to be gone before the base class tears its world
    // down.
    void TearDown() override
    {
        useCase_.reset();
        manager_.reset();
        CameraTest::TearDown();
    }

    // Gives an empty string when no device is listed, which a test has to check before relying on
    // the key.
    std::string firstDeviceKey() const
    {
        const auto snapshot = manager_->deviceManager().snapshot();
        return snapshot.deviceDescriptors.empty() ? std::string() : snapshot.deviceDescriptors.front()->Key();
    }

    // Binary mode keeps line ends untranslated, which the byte comparison needs. A file that
    // cannot be opened reads as empty.
    std::vector<char> readFile(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    QTemporaryDir dir_;
    std::shared_ptr<liblumeyard::CameraManager> manager_;
    std::unique_ptr<SaveXmlUseCase> useCase_;
    std::string answer_;
    int dialogs_ = 0;
    QString title_, proposal_, filter_;
};

TEST_F(SaveXmlUseCaseTest, ExportsTheRemoteDescriptionOfAListedDevice)
{
    const std::string key = firstDeviceKey();
    ASSERT_FALSE(key.empty());
    answer_ = dir_.filePath("remote.out").toStdString();
    useCase_->saveXml("device", key, true);
    EXPECT_EQ(dialogs_, 1);
    EXPECT_EQ(title_, "Save Xml");
    const std::vector<char> bytes = readFile(answer_);
    // The whole file the camera's port holds, nothing more and nothing less.
    const auto device = std::dynamic_pointer_cast<kestrel::core::Device>(useCase_->findModule("device", key));
    ASSERT_NE(device, nullptr);
    // The expected bytes are read straight from the port, at the address and size its first URL
    // gives, so they do not depend on what saveXml returned or wrote.
    device->EnsureInitialized();
    const auto port = device->RemoteDevice()->Port();
    port->EnsureInitialized();
    const auto url = port->URLs().at(0);
    const std::vector<uint8_t> held = port->Read(url->FileRegisterAddress(), url->FileSize());
    // Has to stop the test on a mismatch: the three-iterator std::equal below reads as many
    // elements from `held` as `bytes` has.
    ASSERT_EQ(bytes.size(), held.size());
    // Where char is signed, the byte 0x90 is -112 in `bytes` but 144 in `held`; the cast makes
    // them compare equal.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), held.begin(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
    ASSERT_GE(bytes.size(), 2u);
    // Copied byte for byte: a zipped description stays a ZIP, an XML one stays XML.
    const bool zip = bytes[0] == 'P' && bytes[1] == 'K';
    EXPECT_TRUE(zip || bytes[0] == '<') << std::string(bytes.begin(), bytes.begin() + 2);
    EXPECT_EQ(filter_, zip ? " ZIP(*.zip) " : " XML(*.xml) ") << proposal_.toStdString();
}

// An empty answer from the dialog stands for cancelling. The dialog must still have been asked
// once, with a usable file name proposed.
TEST_F(SaveXmlUseCaseTest, CancellingWritesNothing)
{
    const auto snapshot = manager_->deviceManager().snapshot();
    ASSERT_FALSE(snapshot.systems.empty());
    answer_.clear();
    useCase_->saveXml("tl", snapshot.systems.front()->Key(), false);
    EXPECT_EQ(dialogs_, 1);
    EXPECT_TRUE(QDir(dir_.path()).isEmpty());
    EXPECT_FALSE(QFileInfo(proposal_).fileName().isEmpty());
}

// Covers an unknown kind with a listed key, two known kinds with an unknown key, and a remote
// export of something that is not a device. The dialog count of zero shows that saveXml refuses
// before asking for a path.
TEST_F(SaveXmlUseCaseTest, RefusesUnknownKindsKeysAndRemoteNonDevices)
{
    const auto snapshot = manager_->deviceManager().snapshot();
    ASSERT_FALSE(snapshot.interfaces.empty());
    const std::string interfaceKey = snapshot.interfaces.front()->Key();
    struct Case {
        QString kind;
        std::string key;
        bool remote;
        // Compared in full with what(), so the spelling in the table must match the thrown text
        // letter for letter.
        std::string message;
    };
    for (const Case& c :
         {Case{"camera", firstDeviceKey(), false, "Invlide type: camera"},
          Case{"device", "vanished", false, "Invlide type: device"},
          Case{"interface", "vanished", false, "Invlide type: interface"},
          Case{"interface", interfaceKey, true, "Couldn't downcast Module to Device. This shouldn't ever happen."}}) {
        try {
            useCase_->saveXml(c.kind, c.key, c.remote);
            // Without this, a call that does not throw would pass unnoticed.
            ADD_FAILURE() << "no exception for " << c.kind.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_EQ(dialogs_, 0);
}

}  // namespace
