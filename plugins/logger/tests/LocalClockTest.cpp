#include <gtest/gtest.h>

#include <QDateTime>
#include <QByteArray>
#include <ctime>

#include "LocalClock.h"

namespace {

// Runs the test under a POSIX zone rule, so no zone database is needed, and puts the
// process's zone back afterwards.
class InZone {
public:
    explicit InZone(const char* rule) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ"))
    {
        qputenv("TZ", rule);
        tzset();
    }
    ~InZone()
    {
        if (had_) {
            qputenv("TZ", old_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    bool had_;
    QByteArray old_;
};

qint64 utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

TEST(LocalClock, ShowsTheLocalTimeOfDayAndFollowsTheZoneWithinASecond)
{
    const char* central = "LST-1LDT,M3.5.0,M10.5.0/3";  // +1, +2 from the last Sunday of March to October's
    const struct {
        const char* zone;
        std::vector<std::pair<const char*, const char*>> asked;  // UTC instant, then the text shown
    } cases[] = {
        {"LST-05:30", {{"2026-12-16T20:00:00.123Z", "01:30:00:123"}}},
        {"LST+03", {{"2026-12-17T01:02:03.004Z", "22:02:03:004"}}},
        // Daylight saving starts at 01:00 UTC; the first second after it may still show the old offset.
        {central,
         {{"2026-03-29T00:59:59.500Z", "01:59:59:500"},
          {"2026-03-29T01:00:00.200Z", "02:00:00:200"},
          {"2026-03-29T01:00:01.600Z", "03:00:01:600"}}},
        // A clock set back (here across the end of daylight saving) takes the offset again.
        {central, {{"2026-10-25T01:00:00.500Z", "02:00:00:500"}, {"2026-10-25T00:59:59.000Z", "02:59:59:000"}}},
    };
    for (const auto& c : cases) {
        const InZone zone(c.zone);
        LocalClock clock;
        for (const auto& [instant, shown] : c.asked) {
            EXPECT_EQ(clock.timeOfDay(utc(instant)).toStdString(), shown) << c.zone << " at " << instant;
        }
    }
}

}  // namespace
