// The local-time offset through the Windows C runtime, in the zone the system
// is set to. The test run sets the zone (TENDARO_TEST_ZONE names it) and the
// C runtime's own TZ override is cleared first, as on a till where nobody set it.
#include "models/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using tendaro::calendar::daysFromCivil;
using tendaro::calendar::localOffsetSeconds;

namespace {

struct Instant
{
    const char* what;
    std::int64_t utc;
    std::int64_t offset;
};

constexpr std::int64_t at(std::int64_t y, int m, int d, int hh, int mm, int ss)
{
    return daysFromCivil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
}

const std::vector<Instant> kEastAfrica = {
    {"first day of the epoch", at(1970, 1, 2, 0, 0, 0), 3 * 3600},
    {"new year 2000", at(2000, 1, 1, 0, 0, 0), 3 * 3600},
    {"last second of a UTC day", at(2024, 6, 14, 23, 59, 59), 3 * 3600},
    {"local midnight", at(2024, 6, 14, 21, 0, 0), 3 * 3600},
    {"leap day", at(2024, 2, 29, 12, 0, 0), 3 * 3600},
    {"past 32-bit seconds", at(2040, 1, 20, 6, 0, 0), 3 * 3600},
};

// Central Europe: +1, +2 from the last Sunday of March 01:00 UTC to the last
// Sunday of October 01:00 UTC.
const std::vector<Instant> kCentralEurope = {
    {"winter", at(2024, 1, 15, 12, 0, 0), 3600},
    {"summer", at(2024, 7, 1, 12, 0, 0), 7200},
    {"second before summer time", at(2024, 3, 31, 0, 59, 59), 3600},
    {"summer time begins", at(2024, 3, 31, 1, 0, 0), 7200},
    {"second before winter time", at(2024, 10, 27, 0, 59, 59), 7200},
    {"winter time begins", at(2024, 10, 27, 1, 0, 0), 3600},
    {"summer of a later year", at(2031, 8, 1, 0, 0, 0), 7200},
};

// The table of the zone the run was started in.
const std::vector<Instant>* tableOfThisRun(std::string& zone)
{
    const char* name = std::getenv("TENDARO_TEST_ZONE");
    zone = name ? name : "";
    // The system's zone is what a till uses; drop the C runtime's override.
    _putenv("TZ=");
    _tzset();
    if (zone == "Africa/Dar_es_Salaam") {
        return &kEastAfrica;
    }
    if (zone == "Europe/Berlin") {
        return &kCentralEurope;
    }
    return nullptr;
}

} // namespace

TEST(LocalTimeWin, OffsetsOfTheSystemZoneAtATableOfInstants)
{
    std::string zone;
    const auto* table = tableOfThisRun(zone);
    ASSERT_NE(table, nullptr) << "run with TENDARO_TEST_ZONE (and the system zone) set to "
                                 "Africa/Dar_es_Salaam or Europe/Berlin, not '"
                              << zone << "'";
    for (const Instant& i : *table) {
        EXPECT_EQ(localOffsetSeconds(i.utc), i.offset) << zone << ": " << i.what;
    }
}

TEST(LocalTimeWin, InstantsTheRuntimeCannotConvertGiveZero)
{
    std::string zone;
    tableOfThisRun(zone);
    EXPECT_EQ(localOffsetSeconds(-86400), 0) << "before 1970";
    EXPECT_EQ(localOffsetSeconds(at(3001, 6, 1, 0, 0, 0)), 0) << "after the year 3000";
}
