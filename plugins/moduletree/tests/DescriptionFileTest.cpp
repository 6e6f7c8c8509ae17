/*
 * Checks the steps for storing a description file: the name is cut down to a bare file name, the
 * size is held to a cap and the bytes are written as they are. A failed write must throw an
 * exception that names the path, and must leave neither a new file nor a damaged earlier one.
 * Write errors are brought about by lowering the process's file-size limit, which is put back
 * before the results are checked.
 */
#include "DescriptionFile.h"

#include <gtest/gtest.h>

#include <QDir>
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
    // Forward and backward slashes both count as separators, so only the part after the last one
    // survives. Where that part is empty, a dot name or contains a colon, the fixed name
    // "description" takes its place.
    for (const Case& c :
         {Case{"Camera.zip", "Camera.zip"}, Case{"../../.bashrc", ".bashrc"}, Case{"/etc/passwd", "passwd"},
          Case{"..\\..\\evil.xml", "evil.xml"}, Case{"dir/", "description"}, Case{"..", "description"},
          Case{".", "description"}, Case{"", "description"}, Case{"C:evil.xml", "description"}}) {
        EXPECT_EQ(descriptionfile::safeFileName(c.deviceName), c.expected) << c.deviceName;
    }
}

TEST(DescriptionFileTest, RefusesSizesAboveTheCap)
{
    // The cap itself is still allowed and one more is not; the largest 64-bit value would expose a
    // check that narrows or wraps.
    EXPECT_NO_THROW(descriptionfile::checkSize(descriptionfile::kMaxSize));
    EXPECT_THROW(descriptionfile::checkSize(descriptionfile::kMaxSize + 1), std::runtime_error);
    EXPECT_THROW(descriptionfile::checkSize(UINT64_MAX), std::runtime_error);
}

TEST(DescriptionFileTest, WritesTheBytesUnchanged)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("Camera.zip").toStdString();
    // The zero, the 0xFF and the two line-end bytes would reveal a write that stops at a
    // terminator or translates text.
    const std::vector<std::uint8_t> bytes{'P', 'K', 3, 4, 0, 0xFF, '\n', '\r'};
    descriptionfile::write(path, bytes);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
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

// A file-size limit makes the write fail as a full disk does: at once, or once the first buffer
// is out and only the rest does not fit. The file of that name from before stays as it was.
TEST(DescriptionFileTest, FailedWriteIsReportedAndKeepsTheEarlierFile)
{
    struct Case {
        rlim_t limit;
        std::size_t size;
    };
    // The first case fails on the first byte. The second lets 4096 of 65536 bytes through, and the
    // third stops just 4096 bytes short of 24576, so the error can come as late as the last flush.
    for (const Case& c : {Case{0, 100}, Case{4096, 1 << 16}, Case{20480, 24576}}) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes with a limit of " + std::to_string(c.limit));
        QTemporaryDir dir;
        const std::string path = dir.filePath("Camera.xml").toStdString();
        std::ofstream(path) << "earlier";
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        // Only the soft limit goes down; with the hard limit untouched, the process may raise it
        // again afterwards.
        limited.rlim_cur = c.limit;
        // By default this signal ends the process. Ignored, it lets the write fail with the "File
        // too large" error instead.
        void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        std::string reported;
        try {
            descriptionfile::write(path, std::vector<std::uint8_t>(c.size, 0x42));
        } catch (const std::runtime_error& e) {
            reported = e.what();
        }
        // Limit and signal handler are restored before the checks, since test output sent to a
        // file would fall under the limit too.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(reported, "Writing to " + path + " failed: File too large.");
        std::ifstream in(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "earlier");
        // Hidden files are listed as well, so a leftover temporary file with a leading dot would
        // be noticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Camera.xml"});
    }
}

}  // namespace
