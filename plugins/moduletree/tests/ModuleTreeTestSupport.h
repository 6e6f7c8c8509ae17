// A camera manager over the simulated world, and ways to wait for the module updater.
#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QThreadPool>

#include "CameraFixture.h"
#include "ModuleUpdater.h"

namespace moduletree::test {

// What the updater emitted, received on the GUI thread as the dock receives it (a spy would
// be called on the pool thread that emits).
class JsonRecorder : public QObject {
public:
    explicit JsonRecorder(ModuleUpdater* updater)
    {
        connect(updater, &ModuleUpdater::dataChanged, this, [this](const QJsonObject& json) { received.append(json); });
    }

    int count(const char* key) const
    {
        int n = 0;
        for (const QJsonObject& json : received)
            n += json.contains(QLatin1String(key)) ? 1 : 0;
        return n;
    }

    // The last object with `key`, empty when none came.
    QJsonObject last(const char* key) const
    {
        for (int i = received.size() - 1; i >= 0; --i) {
            if (received.at(i).contains(QLatin1String(key)))
                return received.at(i);
        }
        return {};
    }

    // Waits for the next object with `key`.
    QJsonObject next(const char* key)
    {
        const int before = count(key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return count(key) > before; }, 10000)) << "no " << key;
        return last(key);
    }

    QList<QJsonObject> received;
};

// Lets every job and every follow-up job it starts run to its end.
inline void settle()
{
    for (int round = 0; round < 6; ++round) {
        QThreadPool::globalInstance()->waitForDone(10000);
        QCoreApplication::processEvents();
    }
}

inline QJsonObject entryOf(const QJsonArray& entries, const QString& key, int occurrence = 0)
{
    for (const QJsonValue& entry : entries) {
        if (entry.toObject().value(QLatin1String("key")).toString() == key && occurrence-- == 0)
            return entry.toObject();
    }
    return {};
}

inline QStringList keysOf(const QJsonObject& entry)
{
    QStringList keys = entry.keys();
    keys.sort();
    return keys;
}

}  // namespace moduletree::test
