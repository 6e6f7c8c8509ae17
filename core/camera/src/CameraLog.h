// One way to write the camera model's journal lines: empty channel and location, code 0.
#pragma once

#include <QString>
#include <string>

#include "crumbix/log/Journal.h"

namespace liblumeyard {

inline void logLine(const std::string& message, const std::string& title, crumbix::log::Level level)
{
    crumbix::log::Journal::Instance().Log(message, title, std::string(), std::string(), level, 0);
}

inline void logLine(const char* message, const std::string& title, crumbix::log::Level level)
{
    logLine(std::string(message), title, level);
}

inline void logLine(const QString& message, const std::string& title, crumbix::log::Level level)
{
    logLine(message.toStdString(), title, level);
}

}  // namespace liblumeyard
