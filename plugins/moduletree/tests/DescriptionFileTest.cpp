#include "DescriptionFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <iterator>

#include <sys/resource.h>

namespace {

TEST(DescriptionFileTest, KeepsOnlyTheFileNameComponent)
{
    struct Case {
        const char* deviceName;
        const char* expected;
    };
    for (const Case& c :
         {Case{"Camera.zip", "Camera.zip"}, Case{"../../.bashrc", ".bashrc"}, Case{"/etc/passwd", "passwd"},
          Case{"..\\..\\evil.xml", "evil.xml"}, Case{"dir/", "description"}, Case{"..", "description"},
          Case{".", "description"}, Case{"", "description"}, Case{"C:evil.xml", "description"}}) {
        EXPECT_EQ(descriptionfile::safeFileName(c.deviceName), c.expected) << c.deviceName;
    }
}

TEST(DescriptionFileTest, RefusesSizesAboveTheCap)
{
    EXPECT_NO_THROW(descriptionfile::checkSize(descriptionfile::kMaxSize));
    EXPECT_THROW(descriptionfile::checkSize(descriptionfile::kMaxSize + 1), std::runtime_error);
    EXPECT_THROW(descriptionfile::checkSize(UINT64_MAX), std::runtime_error);
}

TEST(DescriptionFileTest, WritesTheBytesUnchanged)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("Camera.zip").toStdString();
    const std::vector<std::uint8_t> bytes{'P', 'K', 3, 4, 0, 0xFF, '\n', '\r'};
    descriptionfile::write(path, bytes);
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, bytes);
}

TEST(DescriptionFileTest, FailedOpenNamesThePathAndLeavesNoFile)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("missing/Camera.xml").toStdString();
    try {
        descriptionfile::write(path, {1, 2, 3});
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Writing to " + path + " failed. Make sure you have the correct access rights.");
    }
    EXPECT_FALSE(std::ifstream(path).is_open());
}

// A file-size limit makes the write fail part-way, as a full disk does, leaving a partial file behind.
TEST(DescriptionFileTest, FailedWriteIsReportedAndThePartialFileRemoved)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("Camera.xml").toStdString();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool thrown = false;
    try {
        descriptionfile::write(path, std::vector<std::uint8_t>(1 << 16, 0x42));
    } catch (const std::runtime_error& e) {
        thrown = std::string(e.what()).rfind("Writing to " + path + " failed", 0) == 0;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(std::ifstream(path).is_open());
}

}  // namespace
