// A camera manager over the simulated world, and ways to wait for the module updater.
#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThreadPool>

#include "CameraFixture.h"
#include "ModuleUpdater.h"

namespace moduletree::test {

// The last object with `key` that the spy caught, empty when none came.
inline QJsonObject lastWith(const QSignalSpy& spy, const char* key)
{
    for (int i = spy.count() - 1; i >= 0; --i) {
        const QJsonObject json = spy.at(i).at(0).toJsonObject();
        if (json.contains(QLatin1String(key)))
            return json;
    }
    return {};
}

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
