// The store where its temporary folder fails, after an instance was killed, and with two
// instances at once: each case in processes of its own, as the store is made once per process.
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <iterator>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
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
using settingstest::passed;
using settingstest::startThisTest;

// A file such as an earlier session left: a layout, overlay settings and automatic names.
const QByteArray kUserFile =
    "[AnnotationController]\npenWidth=3\n\n"
    "[SaveImageSequenceUseCase]\nbaseName=shot\n\n"
    "[mainwindow]\ngeometry=@ByteArray(\\x1\\x2\\x3)\n";

QString settingsFile(const QString& config)
{
    return config + QStringLiteral("/Quovera/lumeyard.ini");
}

bool writeUserFile(const QString& config)
{
    QFile file(settingsFile(config));
    return QDir(config).mkpath(QStringLiteral("Quovera")) && file.open(QIODevice::WriteOnly) &&
           file.write(kUserFile) == kUserFile.size();
}

// The file as a fresh reader sees it, read under a name of its own, which the toolkit has parsed
// no copy of.
QMap<QString, QVariant> valuesIn(const QString& path)
{
    static int reads = 0;
    const QString copy = QFileInfo(path).absolutePath() + QStringLiteral("/../read-back%1.ini").arg(++reads);
    QFile::remove(copy);
    QMap<QString, QVariant> values;
    if (QFile::copy(path, copy)) {
        const QSettings file(copy, QSettings::IniFormat);
        for (const QString& key : file.allKeys()) {
            values.insert(key, file.value(key));
        }
    }
    QFile::remove(copy);
    return values;
}

// A temporary folder that takes no copy of the store: read-only, or on a full disk.
enum class Temporary { ReadOnly, Full };
struct TemporaryCase {
    const char* what;
    Temporary temporary;
};
const TemporaryCase kTemporaryCases[] = {
    {"read-only temporary folder", Temporary::ReadOnly},
    {"full temporary folder", Temporary::Full},
};
constexpr const char* kTemporaryVariable = "LUMEYARD_SETTINGS_TEMPORARY";

// In the child: the user's values are there, and a change reaches the file with them.
void useWithoutATemporaryFolder(const QString& config)
{
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    Settings& store = Settings::instance();
    EXPECT_EQ(store.getValue(QStringLiteral("AnnotationController"), QStringLiteral("penWidth")).toInt(), 3);
    EXPECT_EQ(store.getValue(QStringLiteral("SaveImageSequenceUseCase"), QStringLiteral("baseName")).toString(),
              QStringLiteral("shot"));
    EXPECT_EQ(store.getValues(QStringLiteral("mainwindow")).value(QStringLiteral("geometry")).toByteArray(),
              QByteArray("\x01\x02\x03"));
    store.setValue(QStringLiteral("AnnotationController"), QStringLiteral("penWidth"), 5);
    ASSERT_TRUE(store.sync()) << store.lastError().toStdString();
    const QMap<QString, QVariant> written = valuesIn(settingsFile(config));
    EXPECT_EQ(QStringList(written.keys()).join(QLatin1Char(' ')).toStdString(),
              "AnnotationController/penWidth SaveImageSequenceUseCase/baseName mainwindow/geometry");
    EXPECT_EQ(written.value(QStringLiteral("AnnotationController/penWidth")).toInt(), 5);
}

TEST(SettingsStoreWithoutATemporaryFolder, TakesUpAndWritesBackTheUsersValues)
{
    if (const char* variable = getenv(kTemporaryVariable)) {
        useWithoutATemporaryFolder(QString::fromLocal8Bit(variable));
        return;
    }
    for (const TemporaryCase& c : kTemporaryCases) {
        QTemporaryDir config;
        ASSERT_TRUE(writeUserFile(config.path()));
        testsupport::FullDisk disk;
        const bool root = ::geteuid() == 0;
        if (const QString skipped = disk.mount(64 * 1024);
            !skipped.isEmpty() && (root || c.temporary == Temporary::Full)) {
            std::cout << "[  SKIPPED ] " << c.what << ": " << skipped.toStdString() << '\n';
            continue;
        }
        const QString temporary = disk.root();
        // Root writes a folder without write permission all the same.
        const bool made = c.temporary == Temporary::Full ? disk.fillBut(0)
                          : root                         ? settingstest::remount(temporary, true)
                                 : QFile::setPermissions(temporary, QFile::ReadOwner | QFile::ExeOwner);
        ASSERT_TRUE(made) << c.what;
        const std::string before = entriesOf(temporary);
        EXPECT_TRUE(passed(startThisTest(kTemporaryVariable, config.path(), temporary))) << c.what;
        EXPECT_EQ(entriesOf(temporary), before) << c.what;
        EXPECT_EQ(entriesOf(config.path() + QStringLiteral("/Quovera")), "lumeyard.ini") << c.what;
        if (c.temporary == Temporary::ReadOnly) {
            EXPECT_TRUE(root
                            ? settingstest::remount(temporary, false)
                            : QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
    }
}

constexpr const char* kLeftoverVariable = "LUMEYARD_SETTINGS_LEFTOVERS";
// An ordinary user, for the cases where root's bypass of the mode bits would hide the fault.
constexpr uid_t kOrdinaryUser = 1234;

// In the child: an instance killed once it has written, or the next start after it.
void killedOrStarted(const QString& variable)
{
    const QStringList parts = variable.split(QLatin1Char('|'));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, parts.value(1));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(parts.value(1)));
    Settings& store = Settings::instance();
    if (parts.value(0) == QLatin1String("kill")) {
        store.setValue(QStringLiteral("a"), QStringLiteral("x"), 1);
        ASSERT_TRUE(store.sync()) << store.lastError().toStdString();
        std::raise(SIGKILL);
    }
    EXPECT_EQ(store.getValue(QStringLiteral("a"), QStringLiteral("x")).toInt(), 1);
}

bool makeFile(const QString& path, const QByteArray& content = "x=1\n")
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
           file.write(content) == content.size();
}

// What a start finds in the temporary folder or beside the settings file: what killed instances
// of the program left, and what a user keeps there under names of the same shape.
enum class Where { Temporary, Beside };
struct Leftover {
    Where where;
    const char* name;
    const char* files;  // the files in it, for a folder; none for a file
    bool removed;
    bool marked = false;  // a folder given the mark of a copy's folder, as the store makes it
};
const Leftover kLeftovers[] = {
    {Where::Beside, ".lumeyard-store-Dead01", "lumeyard.ini read2.ini", true, true},
    {Where::Beside, ".lumeyard.ini.~wf-k3x9q2", nullptr, true},
    {Where::Beside, ".lumeyard.ini.~wf-abcdef", nullptr, true},
    {Where::Temporary, "lumeyard-store-backup", "lumeyard.ini", false},
    {Where::Temporary, "lumeyard-store-2025v1", "lumeyard.ini", false},
    {Where::Temporary, "lumeyard-settings-Old001", "lumeyard.ini", false},
    {Where::Temporary, "lumeyard-store-Mine01", "lumeyard.ini notes.txt", false, true},
    {Where::Temporary, "lumeyard-store-File01", nullptr, false},
    {Where::Beside, ".lumeyard-store-backup", "lumeyard.ini", false},
    {Where::Beside, ".lumeyard-store-save01", "lumeyard.ini", false},
    {Where::Beside, ".lumeyard.ini.bak001", nullptr, false},
    {Where::Beside, ".lumeyard.ini.2025v1", nullptr, false},
    {Where::Beside, ".lumeyard.ini.copy01", nullptr, false},
    {Where::Beside, ".lumeyard.ini.bak", nullptr, false},
    {Where::Beside, ".lumeyard.ini.backup", nullptr, false},
};

// A folder of its own under /tmp, which an ordinary user can reach as well.
struct ReachableFolder {
    ReachableFolder()
    {
        char name[] = "/tmp/lumeyard-leftovers-XXXXXX";
        path = QString::fromLocal8Bit(::mkdtemp(name));
    }
    ~ReachableFolder() { QDir(path).removeRecursively(); }
    ReachableFolder(const ReachableFolder&) = delete;
    ReachableFolder& operator=(const ReachableFolder&) = delete;
    QString path;
};

bool giveTo(const QString& folder, uid_t uid)
{
    bool given = ::chown(QFile::encodeName(folder).constData(), uid, uid) == 0;
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        given = ::lchown(QFile::encodeName(entries.next()).constData(), uid, uid) == 0 && given;
    }
    return given;
}

// One start after a killed instance, by `uid` (0: this process's own user).
void checkLeftoversTakenAs(uid_t uid)
{
    ReachableFolder root;
    ASSERT_FALSE(root.path.isEmpty());
    const QString config = root.path + QStringLiteral("/config");
    const QString temporary = root.path + QStringLiteral("/temporary");
    ASSERT_TRUE(writeUserFile(config) && QDir().mkpath(temporary));
    const QString settings = config + QStringLiteral("/Quovera/");
    ASSERT_TRUE(passed(startThisTest(kLeftoverVariable, QStringLiteral("kill|") + config, temporary), SIGKILL));
    const QStringList copies = QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(copies.size(), 1) << "the killed instance left no copy";
    // The mark as the store makes it, for the folders made here.
    const QByteArray mark =
        contentOf(temporary + QLatin1Char('/') + copies.first() + QStringLiteral("/lumeyard-copy.mark"));
    EXPECT_FALSE(mark.isEmpty()) << "the copy carries no mark";
    for (const Leftover& row : kLeftovers) {
        const QString path =
            (row.where == Where::Temporary ? temporary + QLatin1Char('/') : settings) + QLatin1String(row.name);
        if (row.files == nullptr) {
            ASSERT_TRUE(makeFile(path, "[a]\nx=")) << row.name;
            continue;
        }
        for (const QString& file : QString::fromLatin1(row.files).split(QLatin1Char(' '))) {
            ASSERT_TRUE(makeFile(path + QLatin1Char('/') + file)) << row.name;
        }
        ASSERT_TRUE(!row.marked || makeFile(path + QStringLiteral("/lumeyard-copy.mark"), mark)) << row.name;
    }
    // A copy a live instance holds, and a link to a file elsewhere under a writer's name.
    const QString held = temporary + QStringLiteral("/lumeyard-store-Held01");
    ASSERT_TRUE(makeFile(held + QStringLiteral("/lumeyard.ini")) &&
                makeFile(held + QStringLiteral("/lumeyard-copy.mark"), mark));
    ASSERT_TRUE(makeFile(config + QStringLiteral("/elsewhere")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../elsewhere"), settings + QStringLiteral(".lumeyard.ini.~wf-abc123")));
    ASSERT_TRUE(uid == 0 || giveTo(root.path, uid));
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_TRUE(holder >= 0 && ::flock(holder, LOCK_EX) == 0);

    EXPECT_TRUE(passed(startThisTest(kLeftoverVariable, QStringLiteral("start|") + config, temporary, uid)));
    ::close(holder);
    EXPECT_FALSE(QFileInfo::exists(temporary + QLatin1Char('/') + copies.first())) << "the killed instance's copy";
    for (const Leftover& row : kLeftovers) {
        const QString path =
            (row.where == Where::Temporary ? temporary + QLatin1Char('/') : settings) + QLatin1String(row.name);
        EXPECT_EQ(QFileInfo::exists(path), !row.removed) << row.name;
        if (!row.removed && row.files != nullptr) {
            QStringList files = QString::fromLatin1(row.files).split(QLatin1Char(' '));
            files << (row.marked ? QStringList{QStringLiteral("lumeyard-copy.mark")} : QStringList());
            files.sort();
            EXPECT_EQ(entriesOf(path), files.join(QLatin1Char(' ')).toStdString()) << row.name;
        }
    }
    EXPECT_EQ(entriesOf(held), "lumeyard-copy.mark lumeyard.ini");
    EXPECT_TRUE(QFileInfo(settings + QStringLiteral(".lumeyard.ini.~wf-abc123")).isSymLink());
}

TEST(SettingsStoreLeftovers, AStartTakesAwayWhatEndedInstancesLeftAndNothingElse)
{
    if (const char* variable = getenv(kLeftoverVariable)) {
        killedOrStarted(QString::fromLocal8Bit(variable));
        return;
    }
    {
        SCOPED_TRACE("as this process's user");
        checkLeftoversTakenAs(0);
    }
    if (::geteuid() != 0) {
        std::cout << "[  SKIPPED ] as an ordinary user: becoming one needs root\n";
        return;
    }
    SCOPED_TRACE("as an ordinary user");
    checkLeftoversTakenAs(kOrdinaryUser);
}

// A start over a settings file the store cannot take as it is: a pipe in its place, a file far
// larger than any the program writes, or one disk for the settings and the temporary files that
// is full, where no copy can be made but the file is read all the same.
enum class Start { Pipe, Large, FullDisk };
struct StartCase {
    const char* what;
    Start start;
    const char* told;  // a part of what the journal tells at start
};
const StartCase kStartCases[] = {
    {"a pipe in place of the file", Start::Pipe, "not a regular file"},
    {"a file larger than any settings file", Start::Large, "larger than 64 MiB"},
    {"one full disk for the settings and the temporary files", Start::FullDisk, "held in memory"},
};
constexpr const char* kStartVariable = "LUMEYARD_SETTINGS_START";

bool toldAtStart(const char* told)
{
    bool found = false;
    for (const auto& entry : crumbix::log::Journal::Instance().TakeAll()) {
        found = found || (entry.title == "[Settings]" && entry.message.find(told) != std::string::npos);
    }
    return found;
}

// In the child: the start goes on and tells why; where the file was read, its values are there
// and a change reaches it once the disk has room again.
void startOver(const QString& variable)
{
    const QStringList parts = variable.split(QLatin1Char('|'));
    const StartCase& c = kStartCases[parts.value(0).toInt()];
    const QString config = parts.value(1) + QStringLiteral("/config");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    Settings& store = Settings::instance();
    EXPECT_TRUE(toldAtStart(c.told));
    const QVariant penWidth = store.getValue(QStringLiteral("AnnotationController"), QStringLiteral("penWidth"));
    if (c.start != Start::FullDisk) {
        EXPECT_FALSE(penWidth.isValid());
        return;
    }
    EXPECT_EQ(penWidth.toInt(), 3);
    store.setValue(QStringLiteral("AnnotationController"), QStringLiteral("penWidth"), 5);
    ASSERT_TRUE(QFile::remove(parts.value(1) + QLatin1Char('/') + testsupport::FullDisk::kFiller));
    EXPECT_TRUE(store.sync()) << store.lastError().toStdString();
    EXPECT_EQ(valuesIn(settingsFile(config)).value(QStringLiteral("AnnotationController/penWidth")).toInt(), 5);
}

TEST(SettingsStoreStart, GoesOnOverAFileItCannotTakeAsItIsAndTellsWhy)
{
    if (const char* variable = getenv(kStartVariable)) {
        startOver(QString::fromLocal8Bit(variable));
        return;
    }
    for (int i = 0; i < static_cast<int>(std::size(kStartCases)); ++i) {
        const StartCase& c = kStartCases[i];
        testsupport::FullDisk disk;
        QTemporaryDir elsewhere;
        if (c.start == Start::FullDisk) {
            if (const QString skipped = disk.mount(256 * 1024); !skipped.isEmpty()) {
                std::cout << "[  SKIPPED ] " << c.what << ": " << skipped.toStdString() << '\n';
                continue;
            }
        }
        const QString root = c.start == Start::FullDisk ? disk.root() : elsewhere.path();
        const QString config = root + QStringLiteral("/config");
        const QString temporary = root + QStringLiteral("/temporary");
        ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/Quovera")) && QDir().mkpath(temporary));
        const QByteArray file = QFile::encodeName(settingsFile(config));
        if (c.start == Start::Pipe) {
            ASSERT_EQ(::mkfifo(file.constData(), 0600), 0);
        } else {
            ASSERT_TRUE(writeUserFile(config));
        }
        // Sparse: it takes no room.
        ASSERT_TRUE(c.start != Start::Large || ::truncate(file.constData(), 100 * 1024 * 1024) == 0);
        ASSERT_TRUE(c.start != Start::FullDisk || disk.fillBut(0));
        EXPECT_TRUE(passed(startThisTest(kStartVariable, QString::number(i) + QLatin1Char('|') + root, temporary)))
            << c.what;
        EXPECT_EQ(entriesOf(temporary), "") << c.what;
    }
}

constexpr const char* kInstancesVariable = "LUMEYARD_SETTINGS_INSTANCES";
constexpr int kRounds = 300;

// In the child: a key of its own and a group both instances write whole, written every round.
void writeAlongsideAnother(const QString& variable)
{
    const QStringList parts = variable.split(QLatin1Char('|'));
    const int id = parts.value(0).toInt();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, parts.value(1));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(parts.value(1)));
    Settings& store = Settings::instance();
    const int rounds = parts.size() > 2 ? parts.value(2).toInt() : kRounds;
    for (int round = 1; round <= rounds; ++round) {
        store.setValue(QStringLiteral("instances"), QStringLiteral("key%1").arg(id), round);
        const int mark = id * 1000 + round;
        store.setValues(QStringLiteral("whole"), {{QStringLiteral("x"), mark}, {QStringLiteral("y"), mark}});
        ASSERT_TRUE(store.sync()) << round << ": " << store.lastError().toStdString();
    }
}

TEST(SettingsStoreInstances, TwoInstancesWritingAtOnceKeepEachOthersWrites)
{
    if (const char* variable = getenv(kInstancesVariable)) {
        writeAlongsideAnother(QString::fromLocal8Bit(variable));
        return;
    }
    // On disks in memory where the test may mount them: there a write waits for no device. The
    // temporary files on one of their own, which the race checker may fill with a large file.
    testsupport::FullDisk disk;
    testsupport::FullDisk temporaryDisk;
    QTemporaryDir elsewhere;
    const bool mounted = disk.mount(1024 * 1024).isEmpty() && temporaryDisk.mount(256 * 1024 * 1024).isEmpty();
    const QString config = (mounted ? disk.root() : elsewhere.path()) + QStringLiteral("/config");
    const QString temporary = mounted ? temporaryDisk.root() : elsewhere.filePath(QStringLiteral("temporary"));
    ASSERT_TRUE(writeUserFile(config) && QDir().mkpath(temporary));
    const pid_t first = startThisTest(kInstancesVariable, QStringLiteral("0|") + config, temporary);
    const pid_t second = startThisTest(kInstancesVariable, QStringLiteral("1|") + config, temporary);
    EXPECT_TRUE(passed(first));
    EXPECT_TRUE(passed(second));

    const QMap<QString, QVariant> values = valuesIn(settingsFile(config));
    EXPECT_EQ(values.value(QStringLiteral("instances/key0")).toInt(), kRounds);
    EXPECT_EQ(values.value(QStringLiteral("instances/key1")).toInt(), kRounds);
    EXPECT_EQ(values.value(QStringLiteral("AnnotationController/penWidth")).toInt(), 3);
    EXPECT_EQ(values.value(QStringLiteral("whole/x")), values.value(QStringLiteral("whole/y")));
    EXPECT_EQ(values.value(QStringLiteral("whole/x")).toInt() % 1000, kRounds);
    EXPECT_EQ(entriesOf(temporary), "");
    EXPECT_EQ(entriesOf(config + QStringLiteral("/Quovera")), "lumeyard.ini");
}

// Three instances as an ordinary user where no lock file can be made beside the file (a folder
// that takes no new file), and where root's instance, killed, left one the user cannot open.
enum class NoLockFile { FolderTakesNone, RootsLeftLock };
struct LockCase {
    const char* what;
    NoLockFile condition;
};
const LockCase kLockCases[] = {
    {"a folder that takes no new file", NoLockFile::FolderTakesNone},
    {"a lock file root left", NoLockFile::RootsLeftLock},
};

TEST(SettingsStoreInstances, InstancesThatCanMakeNoLockFileKeepEachOthersWrites)
{
    if (const char* variable = getenv(kInstancesVariable)) {
        writeAlongsideAnother(QString::fromLocal8Bit(variable));
        return;
    }
    constexpr int kInstances = 3;
    constexpr int kEach = 100;
    const uid_t user = ::geteuid() == 0 ? kOrdinaryUser : 0;
    for (const LockCase& c : kLockCases) {
        SCOPED_TRACE(c.what);
        if (c.condition == NoLockFile::RootsLeftLock && user == 0) {
            std::cout << "[  SKIPPED ] " << c.what << ": needs root\n";
            continue;
        }
        ReachableFolder root;
        const QString config = root.path + QStringLiteral("/config");
        const QString temporary = root.path + QStringLiteral("/temporary");
        const QString folder = config + QStringLiteral("/Quovera");
        ASSERT_TRUE(writeUserFile(config) && QDir().mkpath(temporary));
        const QByteArray lockFile = QFile::encodeName(folder + QStringLiteral("/.lumeyard.ini.lock"));
        if (c.condition == NoLockFile::RootsLeftLock) {
            ASSERT_TRUE(makeFile(QFile::decodeName(lockFile), ""));
        }
        ASSERT_TRUE(user == 0 || giveTo(root.path, user));
        if (c.condition == NoLockFile::RootsLeftLock) {
            ASSERT_EQ(::chown(lockFile.constData(), 0, 0), 0);
            ASSERT_EQ(::chmod(lockFile.constData(), 0600), 0);
        } else {
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        }
        std::vector<pid_t> instances;
        for (int i = 0; i < kInstances; ++i) {
            instances.push_back(startThisTest(
                kInstancesVariable, QStringLiteral("%1|%2|%3").arg(i).arg(config).arg(kEach), temporary, user));
        }
        for (const pid_t instance : instances) {
            EXPECT_TRUE(passed(instance));
        }
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        const QMap<QString, QVariant> values = valuesIn(settingsFile(config));
        for (int i = 0; i < kInstances; ++i) {
            EXPECT_EQ(values.value(QStringLiteral("instances/key%1").arg(i)).toInt(), kEach) << i;
        }
        EXPECT_EQ(values.value(QStringLiteral("whole/x")), values.value(QStringLiteral("whole/y")));
        EXPECT_EQ(values.value(QStringLiteral("AnnotationController/penWidth")).toInt(), 3);
        EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(lockFile))) << "the lock file stays";
    }
}

constexpr const char* kHeldLockVariable = "LUMEYARD_SETTINGS_HELD_LOCK";

// In the child: another instance, stopped, holds the lock while the store starts and a value
// is set; the start and the event loop go on, and the write is made once the lock is free.
void useWhileTheLockIsHeld(const QString& config)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    const QByteArray lockFile = QFile::encodeName(config + QStringLiteral("/Quovera/.lumeyard.ini.lock"));
    const int held = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_TRUE(held >= 0 && ::flock(held, LOCK_EX) == 0);
    const auto begun = std::chrono::steady_clock::now();
    Settings& store = Settings::instance();
    const auto started = std::chrono::steady_clock::now() - begun;
    store.setValue(QStringLiteral("a"), QStringLiteral("x"), 7);
    EXPECT_EQ(store.getValue(QStringLiteral("a"), QStringLiteral("x")).toInt(), 7);
    // The longest pass of the event loop while the toolkit's deferred write is due.
    std::chrono::steady_clock::duration longest{};
    auto last = std::chrono::steady_clock::now();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(5);
    QEventLoop loop;
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
    using std::chrono::milliseconds;
    std::cout << "[ MEASURED ] start " << std::chrono::duration_cast<milliseconds>(started).count()
              << " ms, longest pass of the event loop " << std::chrono::duration_cast<milliseconds>(longest).count()
              << " ms\n";
    // The lock's wait is 3 s: far above either where nothing waits for it.
    EXPECT_LT(started, milliseconds(1500));
    EXPECT_LT(longest, milliseconds(1500));
    // Set while the write waits: the next one takes it without being asked.
    store.setValue(QStringLiteral("a"), QStringLiteral("y"), 8);
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    ::close(held);
    QTimer written;
    QObject::connect(&written, &QTimer::timeout, [&] {
        if (valuesIn(settingsFile(config)).value(QStringLiteral("a/y")).toInt() == 8) {
            loop.quit();
        }
    });
    written.start(10);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    const QMap<QString, QVariant> values = valuesIn(settingsFile(config));
    EXPECT_EQ(values.value(QStringLiteral("a/x")).toInt(), 7);
    EXPECT_EQ(values.value(QStringLiteral("a/y")).toInt(), 8);
}

TEST(SettingsStoreInstances, ALockAStoppedInstanceHoldsHoldsNeitherTheStartNorTheEventLoop)
{
    if (const char* variable = getenv(kHeldLockVariable)) {
        useWhileTheLockIsHeld(QString::fromLocal8Bit(variable));
        return;
    }
    QTemporaryDir config;
    QTemporaryDir temporary;
    ASSERT_TRUE(writeUserFile(config.path()));
    EXPECT_TRUE(passed(startThisTest(kHeldLockVariable, config.path(), temporary.path())));
}

constexpr const char* kQuitVariable = "LUMEYARD_SETTINGS_QUIT";

// In the child: the quit's write fails on a lock another instance holds; the lock file is then
// emptied, so that a second wait for it at the end of the process would show in it.
void quitWhileTheLockIsHeld(const QString& config)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    Settings& store = Settings::instance();
    store.setValue(QStringLiteral("a"), QStringLiteral("x"), 7);
    EXPECT_FALSE(store.sync());
    EXPECT_TRUE(store.lastError().contains(QStringLiteral("did not finish"))) << store.lastError().toStdString();
    EXPECT_TRUE(QFile::resize(config + QStringLiteral("/Quovera/.lumeyard.ini.lock"), 0));
}

TEST(SettingsStoreInstances, TheEndOfTheProcessDoesNotWaitAgainForALockTheQuitsWriteWaitedFor)
{
    if (const char* variable = getenv(kQuitVariable)) {
        quitWhileTheLockIsHeld(QString::fromLocal8Bit(variable));
        return;
    }
    QTemporaryDir config;
    QTemporaryDir temporary;
    ASSERT_TRUE(writeUserFile(config.path()));
    const QByteArray lockFile = QFile::encodeName(config.path() + QStringLiteral("/Quovera/.lumeyard.ini.lock"));
    const int held = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_TRUE(held >= 0 && ::flock(held, LOCK_EX) == 0);
    EXPECT_TRUE(passed(startThisTest(kQuitVariable, config.path(), temporary.path())));
    struct stat status {};
    EXPECT_EQ(::fstat(held, &status), 0);
    EXPECT_EQ(status.st_size, 0) << "the end of the process waited for the lock again";
    ::close(held);
}

}  // namespace
