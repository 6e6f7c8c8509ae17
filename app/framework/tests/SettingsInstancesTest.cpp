// The store where its temporary folder fails, after an instance was killed, and with two
// instances at once: each case in processes of its own, as the store is made once per process.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <iterator>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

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

// In the child: an instance killed once it has written, or the next start after it.
void killedOrStarted(const QString& variable)
{
    const QStringList parts = variable.split(QLatin1Char('|'));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, parts.value(1));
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

TEST(SettingsStoreLeftovers, AStartTakesAwayWhatEndedInstancesLeftAndNothingElse)
{
    if (const char* variable = getenv(kLeftoverVariable)) {
        killedOrStarted(QString::fromLocal8Bit(variable));
        return;
    }
    QTemporaryDir config;
    QTemporaryDir temporary;
    ASSERT_TRUE(writeUserFile(config.path()));
    const QString settings = config.path() + QStringLiteral("/Quovera/");
    ASSERT_TRUE(
        passed(startThisTest(kLeftoverVariable, QStringLiteral("kill|") + config.path(), temporary.path()), SIGKILL));
    ASSERT_NE(entriesOf(temporary.path()), "") << "the killed instance left no copy";
    // A copy's folder beside the file and a writer's temporary cut by a kill.
    ASSERT_TRUE(makeFile(settings + QStringLiteral(".lumeyard-store-Dead01/lumeyard.ini")));
    ASSERT_TRUE(makeFile(settings + QStringLiteral(".lumeyard-store-Dead01/read2.ini")));
    ASSERT_TRUE(makeFile(settings + QStringLiteral(".lumeyard.ini.k3x9q2"), "[a]\nx="));
    // A copy a live instance holds; one of an earlier version, which held none, while this test,
    // an instance too, runs; folders and files of the user's that look alike.
    const QString held = temporary.filePath(QStringLiteral("lumeyard-store-Held01"));
    ASSERT_TRUE(makeFile(held + QStringLiteral("/lumeyard.ini")));
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_TRUE(holder >= 0 && ::flock(holder, LOCK_EX) == 0);
    ASSERT_TRUE(makeFile(temporary.filePath(QStringLiteral("lumeyard-settings-Old001/lumeyard.ini"))));
    ASSERT_TRUE(makeFile(temporary.filePath(QStringLiteral("lumeyard-store-Mine01/lumeyard.ini"))));
    ASSERT_TRUE(makeFile(temporary.filePath(QStringLiteral("lumeyard-store-Mine01/notes.txt"))));
    ASSERT_TRUE(makeFile(temporary.filePath(QStringLiteral("lumeyard-store-File01"))));
    ASSERT_TRUE(makeFile(settings + QStringLiteral(".lumeyard.ini.bak")));
    ASSERT_TRUE(makeFile(settings + QStringLiteral(".lumeyard.ini.backup")));
    ASSERT_TRUE(makeFile(config.filePath(QStringLiteral("elsewhere"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("../elsewhere"), settings + QStringLiteral(".lumeyard.ini.abc123")));

    EXPECT_TRUE(passed(startThisTest(kLeftoverVariable, QStringLiteral("start|") + config.path(), temporary.path())));
    ::close(holder);
    EXPECT_EQ(entriesOf(temporary.path()),
              "lumeyard-settings-Old001 lumeyard-store-File01 lumeyard-store-Held01 lumeyard-store-Mine01");
    EXPECT_EQ(entriesOf(settings), ".lumeyard.ini.abc123 .lumeyard.ini.backup .lumeyard.ini.bak lumeyard.ini");
    EXPECT_EQ(entriesOf(held), "lumeyard.ini");
}

constexpr const char* kInstancesVariable = "LUMEYARD_SETTINGS_INSTANCES";
constexpr int kRounds = 300;

// In the child: a key of its own and a group both instances write whole, written every round.
void writeAlongsideAnother(const QString& variable)
{
    const QStringList parts = variable.split(QLatin1Char('|'));
    const int id = parts.value(0).toInt();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, parts.value(1));
    Settings& store = Settings::instance();
    for (int round = 1; round <= kRounds; ++round) {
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

}  // namespace
