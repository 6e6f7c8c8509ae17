// The type texts of the journal levels the log shows.
#pragma once

#include <QString>

#include "crumbix/log/Journal.h"

namespace logtypes {

inline const QString kDebug = QStringLiteral("Debug");
inline const QString kInfo = QStringLiteral("Info");
inline const QString kWarning = QStringLiteral("Warning");
inline const QString kError = QStringLiteral("Error");
inline const QString kRemoteDeviceEvent = QStringLiteral("RemoteDeviceEvent");

// Empty for a level the log never shows (exception reports and unknown values).
inline QString typeText(crumbix::log::Level level)
{
    switch (level) {
        case crumbix::log::Level::Debug:
            return kDebug;
        case crumbix::log::Level::Info:
            return kInfo;
        case crumbix::log::Level::Warning:
            return kWarning;
        case crumbix::log::Level::Error:
            return kError;
        case crumbix::log::Level::RemoteDeviceEvent:
            return kRemoteDeviceEvent;
        default:
            return {};
    }
}

}  // namespace logtypes
