#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

#include "framework/Settings.h"

namespace {

// The one store of this program, over an INI file in a folder of its own.
class SettingsStore : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new QTemporaryDir;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_->path());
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
    QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quovera"), QStringLiteral("lumeyard"));
    // A second QSettings object on the same file sees what the store wrote once it syncs.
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

}  // namespace
