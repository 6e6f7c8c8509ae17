#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <vector>
#include <gtest/gtest.h>

#include "crumbix/log/Journal.h"
#include "framework/Settings.h"
#include "SettingsChild.h"
#include "testing/FullDisk.h"

namespace {

using settingstest::contentOf;
using settingstest::entriesOf;
using settingstest::passesInAProcessOfItsOwn;
using settingstest::remount;

// The one store of this program, over an INI file in a folder of its own.
class SettingsStore : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new QTemporaryDir;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_->path());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder_->path()));
        // Left by an earlier run, before the store first reads its file: a colour, and a pen
        // whose damaged dash count would make the toolkit's reader allocate without bound.
        QDir(folder_->path()).mkpath(QStringLiteral("Quovera"));
        QFile file(folder_->filePath(QStringLiteral("Quovera/lumeyard.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "[damaged]\n"
            "color=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\n\\n\\x14\\x14\\x1e\\x1e\\0\\0)\n"
            "pen=@Variant(\\0\\0\\0M\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff)\n"
            "plain=3\n");
        file.close();
        // Left beside the file by an earlier version ended while it wrote, and a file of the user's.
        for (const char* link : {"lumeyard.ini.previous", "lumeyard.ini.read7"}) {
            ASSERT_EQ(::link(QFile::encodeName(file.fileName()).constData(),
                             QFile::encodeName(folder_->filePath(QStringLiteral("Quovera/") + link)).constData()),
                      0);
        }
        QFile own(folder_->filePath(QStringLiteral("Quovera/lumeyard.ini.read3")));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly) && own.write("mine\n") == 5);
    }

    // What the suite made goes with it; the store has written what it holds by then.
    static void TearDownTestSuite()
    {
        store().sync();
        delete folder_;
        folder_ = nullptr;
    }

    void TearDown() override
    {
        for (const char* group : {"Logger", "mainwindow", "geometry", "a", "damaged"}) {
            store().remove(QString::fromLatin1(group));
        }
    }

    static Settings& store() { return Settings::instance(); }

    static QTemporaryDir* folder_;
};

QTemporaryDir* SettingsStore::folder_ = nullptr;

TEST_F(SettingsStore, AValueTheToolkitCannotReadSafelyIsTakenOutBeforeTheFileIsRead)
{
    const QMap<QString, QVariant> values = store().getValues(QStringLiteral("damaged"));
    EXPECT_FALSE(values.contains(QStringLiteral("pen")));
    EXPECT_EQ(values.value(QStringLiteral("color")).userType(), QMetaType::QColor);
    EXPECT_EQ(values.value(QStringLiteral("plain")).toInt(), 3);
}

TEST_F(SettingsStore, TheJournalNamesADroppedValueWithItsGroup)
{
    store();
    bool named = false;
    for (const auto& entry : crumbix::log::Journal::Instance().TakeAll()) {
        named = named || entry.message.find("\"damaged/pen\"") != std::string::npos;
    }
    EXPECT_TRUE(named);
}

TEST_F(SettingsStore, OnlyTheLinksAnEarlierVersionLeftBesideTheFileGoAtStart)
{
    store();
    QDir folder(folder_->filePath(QStringLiteral("Quovera")));
    EXPECT_EQ(folder.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString(), "lumeyard.ini lumeyard.ini.read3");
}

TEST_F(SettingsStore, AGroupNeverWrittenIsEmptyAndAMissingKeyInvalid)
{
    EXPECT_TRUE(store().getValues(QStringLiteral("Logger")).isEmpty());
    EXPECT_FALSE(store().getValue(QStringLiteral("Logger"), QStringLiteral("logInfo")).isValid());
    EXPECT_FALSE(store().getValue(QStringLiteral("logInfo")).isValid());
}

TEST_F(SettingsStore, SetValuesKeepsTheKeysThatAreNotInTheMap)
{
    store().setValues(
        QStringLiteral("Logger"),
        {{QStringLiteral("logDebug"), true}, {QStringLiteral("logInfo"), true}, {QStringLiteral("logError"), true}});
    store().setValues(QStringLiteral("Logger"),
                      {{QStringLiteral("logDebug"), false}, {QStringLiteral("logInfo"), false}});

    const QMap<QString, QVariant> values = store().getValues(QStringLiteral("Logger"));
    ASSERT_EQ(values.size(), 3);
    EXPECT_FALSE(values.value(QStringLiteral("logDebug")).toBool());
    EXPECT_FALSE(values.value(QStringLiteral("logInfo")).toBool());
    EXPECT_TRUE(values.value(QStringLiteral("logError")).toBool());
}

TEST_F(SettingsStore, GetValuesListsDirectKeysOnly)
{
    store().setValue(QStringLiteral("a"), QStringLiteral("key"), 1);
    store().setValue(QStringLiteral("a/sub"), QStringLiteral("inner"), 2);
    const QMap<QString, QVariant> values = store().getValues(QStringLiteral("a"));
    EXPECT_EQ(values.keys(), QStringList({QStringLiteral("key")}));
    EXPECT_EQ(values.value(QStringLiteral("key")).toInt(), 1);
}

TEST_F(SettingsStore, ContainsTakesTheKeyBeforeTheGroup)
{
    store().setValue(QStringLiteral("mainwindow"), QStringLiteral("geometry"), QByteArray("\x01\x02", 2));
    EXPECT_TRUE(store().contains(QStringLiteral("geometry"), QStringLiteral("mainwindow")));
    // Swapped, it asks the group "geometry" for a key "mainwindow".
    EXPECT_FALSE(store().contains(QStringLiteral("mainwindow"), QStringLiteral("geometry")));
    store().setValue(QStringLiteral("geometry"), QStringLiteral("mainwindow"), 1);
    EXPECT_TRUE(store().contains(QStringLiteral("mainwindow"), QStringLiteral("geometry")));
}

TEST_F(SettingsStore, RemoveTakesAKeyOrAWholeGroup)
{
    store().setValues(QStringLiteral("a"), {{QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}});
    store().remove(QStringLiteral("a"), QStringLiteral("x"));
    EXPECT_EQ(store().getValues(QStringLiteral("a")).keys(), QStringList({QStringLiteral("y")}));
    store().remove(QStringLiteral("a"));
    EXPECT_TRUE(store().getValues(QStringLiteral("a")).isEmpty());
}

TEST_F(SettingsStore, ValuesReachTheFileOfTheOrganisationAndLumeyard)
{
    store().setValue(QStringLiteral("a"), QStringLiteral("x"), 7);
    ASSERT_TRUE(store().sync()) << store().lastError().toStdString();
    QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quovera"), QStringLiteral("lumeyard"));
    file.sync();
    EXPECT_EQ(file.value(QStringLiteral("a/x")).toInt(), 7);
}

// Plug-ins loaded from files may call from their own threads: each call keeps its group.
TEST_F(SettingsStore, CallsFromSeveralThreadsStayInTheirGroups)
{
    constexpr int kThreads = 4;
    constexpr int kKeys = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            const QString group = QStringLiteral("a/t%1").arg(t);
            for (int k = 0; k < kKeys; ++k) {
                store().setValue(group, QStringLiteral("k%1").arg(k), t);
                store().getValues(group);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_TRUE(store().getValues(QStringLiteral("a")).isEmpty());
    for (int t = 0; t < kThreads; ++t) {
        const QMap<QString, QVariant> values = store().getValues(QStringLiteral("a/t%1").arg(t));
        EXPECT_EQ(values.size(), kKeys) << t;
        for (const QVariant& value : values) {
            EXPECT_EQ(value.toInt(), t);
        }
    }
}

// The suite above run in a process of its own, whose temporary folder must be empty at its end.
TEST(SettingsStoreSuite, LeavesNothingInTheTemporaryFolder)
{
    QTemporaryDir temporary;
    EXPECT_TRUE(settingstest::passed(settingstest::startThisTest("LUMEYARD_SETTINGS_SUITE", QStringLiteral("1"),
                                                                 temporary.path(), 0, "SettingsStore.*")));
    EXPECT_EQ(entriesOf(temporary.path()), "");
}

constexpr const char* kFullDiskVariable = "LUMEYARD_SETTINGS_FULL_DISK";
const QByteArray kEarlierFile = "[kept]\na=1\n";

// In the child: the store over a file on a file system with too little room left, for a write
// that the toolkit's buffer holds until its last flush and for one larger than that buffer.
void writeOntoAFullDisk(const QString& folder)
{
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
    Settings& store = Settings::instance();
    const QString path = folder + QStringLiteral("/Quovera/lumeyard.ini");
    ASSERT_EQ(store.getValue(QStringLiteral("kept"), QStringLiteral("a")).toInt(), 1);
    for (const int size : {12 * 1024, 32 * 1024}) {
        const QByteArray before = contentOf(path);
        QFile filler(folder + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1024, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        // Some room left, less than the write needs: the system takes part of it without an error.
        filler.close();
        ASSERT_TRUE(filler.resize(filler.size() - 8 * 1024));
        const QString key = QStringLiteral("bytes%1").arg(size);
        store.setValue(QStringLiteral("new"), key, QByteArray(size, 'x'));
        crumbix::log::Journal::Instance().TakeAll();

        EXPECT_FALSE(store.sync()) << size;
        EXPECT_EQ(store.lastError(), QString::fromLocal8Bit(std::strerror(ENOSPC))) << size;
        EXPECT_EQ(contentOf(path), before) << size;
        bool reported = false;
        for (const auto& entry : crumbix::log::Journal::Instance().TakeAll()) {
            reported = reported ||
                       (entry.title == "[Settings]" && entry.message.find(std::strerror(ENOSPC)) != std::string::npos);
        }
        EXPECT_TRUE(reported) << size;
        EXPECT_EQ(store.getValue(QStringLiteral("new"), key).toByteArray().size(), size);

        // With room again, the next write takes what the store held all along.
        filler.remove();
        EXPECT_TRUE(store.sync()) << size << " " << store.lastError().toStdString();
        // Read under a name of its own, which the toolkit has parsed no copy of.
        const QString readBack = path + QStringLiteral(".read-back%1").arg(size);
        ASSERT_EQ(link(QFile::encodeName(path).constData(), QFile::encodeName(readBack).constData()), 0);
        {
            const QSettings written(readBack, QSettings::IniFormat);
            EXPECT_EQ(written.value(QStringLiteral("kept/a")).toInt(), 1) << size;
            EXPECT_EQ(written.value(QStringLiteral("new/") + key).toByteArray().size(), size);
        }
        QFile::remove(readBack);
    }
}

// The store is made once per process, so the full disk is tried in a process of its own over a
// small tmpfs, which the test mounts where it may.
TEST(SettingsStoreOnAFullDisk, AFailedWriteIsReportedWithItsReasonAndKeepsTheEarlierFile)
{
    if (const char* folder = getenv(kFullDiskVariable)) {
        writeOntoAFullDisk(QString::fromLocal8Bit(folder));
        return;
    }
    testsupport::FullDisk disk;
    if (const QString skipped = disk.mount(256 * 1024); !skipped.isEmpty()) {
        GTEST_SKIP() << skipped.toStdString();
    }
    const QString folder = disk.root();
    QDir(folder).mkpath(QStringLiteral("Quovera"));
    {
        QFile earlier(folder + QStringLiteral("/Quovera/lumeyard.ini"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly) && earlier.write(kEarlierFile) == kEarlierFile.size());
    }
    EXPECT_TRUE(passesInAProcessOfItsOwn(kFullDiskVariable, folder)) << "the store on the full disk failed its checks";
}

// A settings folder that stops taking the file, the file itself or a link to it in a folder of
// dotfiles; or a temporary folder without room for the store's own copy.
enum class Failure { FullDisk, ReadOnly, FullTemporaryFolder };
struct FailingFolder {
    const char* what;
    bool link;
    Failure failure;
};
const FailingFolder kFailingFolders[] = {
    {"full disk", false, Failure::FullDisk},
    {"link on a full disk", true, Failure::FullDisk},
    {"read-only folder", false, Failure::ReadOnly},
    {"link into a read-only folder", true, Failure::ReadOnly},
    {"full temporary folder", false, Failure::FullTemporaryFolder},
};

QString expectedReason(Failure failure)
{
    switch (failure) {
        case Failure::FullDisk:
            return QString::fromLocal8Bit(std::strerror(ENOSPC));
        case Failure::ReadOnly:
            return QString::fromLocal8Bit(std::strerror(EROFS));
        default:
            return QStringLiteral("is not whole");
    }
}

constexpr const char* kFailingFolderVariable = "LUMEYARD_SETTINGS_FAILING_FOLDER";
const QByteArray kKeptFile = "[kept]\na=1\nb=2\n";

bool fillBut(const QString& root, qint64 room)
{
    QFile filler(root + QStringLiteral("/filler"));
    const QByteArray block(1024, 'f');
    if (!filler.open(QIODevice::WriteOnly)) {
        return false;
    }
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    return filler.resize(filler.size() - room);
}

// Files other than the filler on the disk, behind their folders.
std::string filesOn(const QString& root)
{
    QStringList files;
    for (const char* folder : {"config/Quovera", "dotfiles"}) {
        for (const QString& name : QDir(root + QLatin1Char('/') + QLatin1String(folder))
                                       .entryList(QDir::Files | QDir::System | QDir::Hidden)) {
            files << QLatin1String(folder) + QLatin1Char('/') + name;
        }
    }
    return files.join(QLatin1Char(' ')).toStdString();
}

// In the child: a value removed and a large one set, then two writes the folder refuses, then one
// it takes.
void writeIntoAFailingFolder(const QString& root, const FailingFolder& c)
{
    const QString file = root + QStringLiteral("/config/Quovera/lumeyard.ini");
    const QString held = c.link ? root + QStringLiteral("/dotfiles/lumeyard.ini") : file;
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("config/Quovera")) && QDir(root).mkpath(QStringLiteral("dotfiles")));
    {
        QFile earlier(held);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly) && earlier.write(kKeptFile) == kKeptFile.size());
    }
    ASSERT_TRUE(!c.link || QFile::link(QStringLiteral("../../dotfiles/lumeyard.ini"), file));
    const std::string files = filesOn(root);
    if (c.failure == Failure::FullTemporaryFolder) {
        // Set only now: the race checker puts a large file of its own there at start.
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("temporary")));
        qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/temporary")));
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + QStringLiteral("/config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    Settings& store = Settings::instance();
    ASSERT_EQ(store.getValue(QStringLiteral("kept"), QStringLiteral("b")).toInt(), 2);
    store.remove(QStringLiteral("kept"), QStringLiteral("b"));
    store.setValue(QStringLiteral("new"), QStringLiteral("bytes"), QByteArray(12 * 1024, 'x'));
    const bool readOnly = c.failure == Failure::ReadOnly;
    ASSERT_TRUE(readOnly ? remount(root, true) : fillBut(root, 8 * 1024));

    const QString reason = expectedReason(c.failure);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(store.sync()) << attempt;
        EXPECT_TRUE(store.lastError().contains(reason)) << attempt << ": " << store.lastError().toStdString();
        EXPECT_EQ(contentOf(held), kKeptFile) << attempt;
        EXPECT_EQ(QFileInfo(file).isSymLink(), c.link) << attempt;
        EXPECT_EQ(filesOn(root), files) << attempt;
    }

    ASSERT_TRUE(readOnly ? remount(root, false) : QFile::remove(root + QStringLiteral("/filler")));
    EXPECT_TRUE(store.sync()) << store.lastError().toStdString();
    EXPECT_FALSE(store.getValue(QStringLiteral("kept"), QStringLiteral("b")).isValid());
    EXPECT_EQ(QFileInfo(file).isSymLink(), c.link);
    EXPECT_EQ(filesOn(root), files);
    // Read under a name of its own, which the toolkit has parsed no copy of.
    const QString readBack = root + QStringLiteral("/read-back.ini");
    ASSERT_TRUE(QFile::copy(held, readBack));
    const QSettings written(readBack, QSettings::IniFormat);
    EXPECT_EQ(written.allKeys().join(QLatin1Char(' ')).toStdString(), "kept/a new/bytes");
    EXPECT_EQ(written.value(QStringLiteral("new/bytes")).toByteArray().size(), 12 * 1024);
}

TEST(SettingsStoreOverAFailingFolder, EveryFailedWriteIsReportedWithItsReasonAndKeepsTheFileTheLinkNames)
{
    if (const char* variable = getenv(kFailingFolderVariable)) {
        const QStringList parts = QString::fromLocal8Bit(variable).split(QLatin1Char('|'));
        writeIntoAFailingFolder(parts.value(1), kFailingFolders[parts.value(0).toInt()]);
        return;
    }
    for (int i = 0; i < static_cast<int>(std::size(kFailingFolders)); ++i) {
        testsupport::FullDisk disk;
        if (const QString skipped = disk.mount(256 * 1024); !skipped.isEmpty()) {
            GTEST_SKIP() << skipped.toStdString();
        }
        EXPECT_TRUE(
            passesInAProcessOfItsOwn(kFailingFolderVariable, QString::number(i) + QLatin1Char('|') + disk.root()))
            << kFailingFolders[i].what;
        EXPECT_EQ(entriesOf(disk.path(QStringLiteral("temporary"))), "") << kFailingFolders[i].what;
    }
}

// The store's own copy taken away by a cleaner of temporary files during the session, and a file
// the toolkit reads with an error it keeps for good, which must not stand for a failed write.
struct CopyCase {
    const char* what;
    QByteArray file;
    bool cleaned;
};
const CopyCase kCopyCases[] = {
    {"copy taken by a cleaner", kKeptFile, true},
    {"file with a line the toolkit cannot read", kKeptFile + "stray line\n", false},
};
constexpr const char* kCopyVariable = "LUMEYARD_SETTINGS_COPY";

// In the child: a value removed and others set over two writes, each of which must take.
void writeOverTheCopy(const QString& root, const CopyCase& c)
{
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root));
    Settings& store = Settings::instance();
    ASSERT_EQ(store.getValue(QStringLiteral("kept"), QStringLiteral("b")).toInt(), 2);
    store.remove(QStringLiteral("kept"), QStringLiteral("b"));
    store.setValue(QStringLiteral("new"), QStringLiteral("x"), 1);
    for (int round = 0; round < 2; ++round) {
        const QDir temporary(QDir::tempPath());
        for (const QString& name : temporary.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            ASSERT_TRUE(!c.cleaned || QDir(temporary.filePath(name)).removeRecursively());
        }
        store.setValue(QStringLiteral("new"), QStringLiteral("round"), round);
        EXPECT_TRUE(store.sync()) << round << ": " << store.lastError().toStdString();
    }
    const QString readBack = root + QStringLiteral("/read-back.ini");
    ASSERT_TRUE(QFile::copy(root + QStringLiteral("/Quovera/lumeyard.ini"), readBack));
    const QSettings written(readBack, QSettings::IniFormat);
    EXPECT_EQ(written.allKeys().join(QLatin1Char(' ')).toStdString(), "kept/a new/round new/x");
    EXPECT_EQ(written.value(QStringLiteral("new/round")).toInt(), 1);
}

TEST(SettingsStoreCopy, EveryWriteTakesWhatTheStoreHolds)
{
    if (const char* variable = getenv(kCopyVariable)) {
        const QStringList parts = QString::fromLocal8Bit(variable).split(QLatin1Char('|'));
        writeOverTheCopy(parts.value(1), kCopyCases[parts.value(0).toInt()]);
        return;
    }
    for (int i = 0; i < static_cast<int>(std::size(kCopyCases)); ++i) {
        QTemporaryDir folder;
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Quovera")));
        QFile file(folder.filePath(QStringLiteral("Quovera/lumeyard.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(kCopyCases[i].file) == kCopyCases[i].file.size());
        file.close();
        EXPECT_TRUE(passesInAProcessOfItsOwn(kCopyVariable, QString::number(i) + QLatin1Char('|') + folder.path()))
            << kCopyCases[i].what;
    }
}

}  // namespace
