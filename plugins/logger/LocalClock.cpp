/*
 * Turns epoch milliseconds into local time-of-day text with a cached UTC offset, refreshed
 * whenever the time asked for leaves the cached second.
 */
#include "LocalClock.h"

#include <QDateTime>
#include <QTime>

namespace {
constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;
}

QString LocalClock::timeOfDay(qint64 msecsSinceEpoch)
{
    // Also taken again when the clock went back.
    const qint64 age = msecsSinceEpoch - offsetTakenAt_;
    if (!hasOffset_ || age < 0 || age >= kOffsetKeptMs) {
        offsetMs_ = static_cast<qint64>(QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch).offsetFromUtc()) * 1000;
        offsetTakenAt_ = msecsSinceEpoch;
        hasOffset_ = true;
    }
    // The second modulo keeps times before 1970 in range: a sum of -1 gives 86399999, shown as
    // 23:59:59:999.
    const qint64 sinceMidnight = ((msecsSinceEpoch + offsetMs_) % kMsPerDay + kMsPerDay) % kMsPerDay;
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(sinceMidnight)).toString(QStringLiteral("hh:mm:ss:zzz"));
}

QString LocalClock::now()
{
    return timeOfDay(QDateTime::currentMSecsSinceEpoch());
}
