#pragma once

#include <QString>
#include <QtGlobal>

// The local time of day as the log shows it, "hh:mm:ss:zzz".
//
// The C library looks the time zone up again (a file status check) on every local-time
// conversion, which cost more than the rest of an append. The clock keeps the offset from UTC
// for a second, so a daylight-saving switch shows at most a second late.
class LocalClock {
public:
    QString timeOfDay(qint64 msecsSinceEpoch);
    QString now();

    static constexpr qint64 kOffsetKeptMs = 1000;

private:
    qint64 offsetMs_ = 0;
    qint64 offsetTakenAt_ = 0;
    bool hasOffset_ = false;
};
