/*
 * Checks calendar functions against the C runtime, and then thin wrappers for random numbers,
 * tokenising and sleeping. The t_ conversions use a zone of their own, set by t_tzset, while the
 * ts_ ones follow the system zone that the TZ variable gives. Both fill struct tm with full years,
 * months from 1, Sunday as 7 and days of the year from 1, so runtime values are shifted before
 * comparing. Zone settings outlast a test, so a test that depends on one sets it first; the
 * start-up test instead needs a process in which t_tzset has not been called.
 */
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

// The runtime's UTC breakdown, turned into the library's convention.
struct tm expected_utc(unsigned long t)
{
    // Widened to 64 bits so that times above 0x7FFFFFFF stay positive. The runtime returns a
    // pointer to a buffer it reuses, hence the copy.
    __time64_t t64 = t;
    struct tm r = *_gmtime64(&t64);
    r.tm_mon += 1;
    r.tm_year += 1900;
    // The runtime counts Sunday as 0; Monday to Saturday are 1 to 6 on both sides.
    if (r.tm_wday == 0) r.tm_wday = 7;
    r.tm_yday += 1;
    r.tm_isdst = -1;
    return r;
}

::testing::AssertionResult same_fields(const struct tm &a, const struct tm &b)
{
    // A failure message names the position in this list, so field 4 is the month.
    const int fa[9] = {a.tm_sec, a.tm_min, a.tm_hour, a.tm_mday, a.tm_mon, a.tm_year, a.tm_wday, a.tm_yday, a.tm_isdst};
    const int fb[9] = {b.tm_sec, b.tm_min, b.tm_hour, b.tm_mday, b.tm_mon, b.tm_year, b.tm_wday, b.tm_yday, b.tm_isdst};
    for (int i = 0; i < 9; ++i)
        if (fa[i] != fb[i]) return ::testing::AssertionFailure() << "field " << i << ": " << fa[i] << " != " << fb[i];
    return ::testing::AssertionSuccess();
}

struct tm record(int year, int month, int mday, int hour, int min, int sec)
{
    // Takes library values, with the full year and months from 1. Day of week, day of year and the
    // daylight flag stay 0.
    struct tm r = {};
    r.tm_year = year;
    r.tm_mon = month;
    r.tm_mday = mday;
    r.tm_hour = hour;
    r.tm_min = min;
    r.tm_sec = sec;
    return r;
}

// t_mktime of 1970-01-01 00:00:00 shows the zone: minus the offset east, plus it west.
long zone_shift()
{
    struct tm epoch = record(1970, 1, 1, 0, 0, 0);
    // Under E8, midnight of the epoch lies 8 hours before time 0. The unsigned result wraps to
    // 4294938496, and the cast to the 32-bit long turns it back into -28800.
    return static_cast<long>(t_mktime(&epoch));
}

void use_system_zone(const char *tz)
{
    std::string setting = std::string("TZ=") + tz;
    _putenv(setting.c_str());
    // The runtime keeps the zone it has already parsed, so changing the variable takes effect
    // reliably only after this call.
    _tzset();
}

TEST(TCalendar, BreakdownMatchesRuntimeAndMktimeInvertsIt)
{
    // A fixed seed repeats the same times in every run.
    std::mt19937 random(20121221);
    auto check = [](unsigned long t) {
        struct tm utc;
        t_gmtime(t, &utc);
        ASSERT_TRUE(same_fields(utc, expected_utc(t))) << "time " << t;
        struct tm local;
        int yday = t_localtime(t, &local);
        ASSERT_EQ(yday, local.tm_yday) << "time " << t;
        ASSERT_EQ(t_mktime(&local), t) << "time " << t;
        // The UTC record is read as if it were E8 local time, which is 28800 seconds too early.
        // For small t both sides wrap alike: t = 1 gives 4294938497.
        ASSERT_EQ(t_mktime(&utc), t - 28800ul) << "time " << t;
    };
    t_tzset("E8", 0, 0, 0);
    // every day from 1970 to 2106, at a second of the day that moves along
    for (unsigned long day = 0; day <= 0xFFFFFFFFul / 86400; ++day) {
        // The second of the day moves by 7919 per day, modulo 86400: day 11 gives 87109 % 86400 =
        // 709. The sum is 64 bits wide because the last day is cut short by the 32-bit limit.
        unsigned long long t = day * 86400ull + (day * 7919ull) % 86400;
        // 0 would ask for the current time, so the first day is tested at its last second.
        if (t == 0) t = 86399;
        if (t > 0xFFFFFFFFull) t = 0xFFFFFFFFull;
        check(static_cast<unsigned long>(t));
    }
    // Setting the lowest bit keeps 0, which means now, out of the random times.
    for (int i = 0; i < 200000; ++i) check(static_cast<unsigned long>(random()) | 1);

    // west of UTC the local time of the first hours lies before 1970
    t_tzset("W12", 0, 0, 0);
    // 43199 and 43200 lie on either side of local midnight, 1 January 1970, in a zone 12 hours
    // west.
    for (unsigned long t : {1ul, 3600ul, 43199ul, 43200ul, 0xFFFFFFFFul}) {
        struct tm local;
        t_localtime(t, &local);
        EXPECT_EQ(t_mktime(&local), t);
    }
    struct tm local, expected = record(1969, 12, 31, 12, 0, 1);
    expected.tm_wday = 3;
    expected.tm_yday = 365;
    expected.tm_isdst = -1;
    EXPECT_EQ(t_localtime(1, &local), 365);
    EXPECT_TRUE(same_fields(local, expected));
}

TEST(TCalendar, LastSecondOfTheFirstDay)
{
    t_tzset("E8", 0, 0, 0);
    struct tm utc, local;
    t_gmtime(86399, &utc);
    EXPECT_EQ(utc.tm_hour, 23);
    EXPECT_EQ(utc.tm_mday, 1);
    EXPECT_EQ(utc.tm_mon, 1);
    EXPECT_EQ(utc.tm_year, 1970);
    EXPECT_EQ(utc.tm_wday, 4);
    EXPECT_EQ(utc.tm_yday, 1);
    EXPECT_EQ(utc.tm_isdst, -1);

    // 23:59:59 UTC plus 8 hours is 07:59:59 on 2 January, so the day of the year that is returned
    // is 2.
    EXPECT_EQ(t_localtime(86399, &local), 2);
    EXPECT_EQ(local.tm_hour, 7);
    EXPECT_EQ(local.tm_min, 59);
    EXPECT_EQ(local.tm_sec, 59);
    EXPECT_EQ(local.tm_mday, 2);
    EXPECT_EQ(local.tm_wday, 5);
    EXPECT_EQ(t_localtime(86399, nullptr), 2);  // scratch record, day of year still returned

    t_gmtime(86399, nullptr);  // nothing to fill
}

TEST(TCalendar, ZeroMeansNow)
{
    // With no offset, t_mktime turns a UTC record straight back into UTC seconds.
    t_tzset("E0", 0, 0, 0);
    unsigned long before = static_cast<unsigned long>(_time64(nullptr));
    struct tm now_t, now_ts;
    t_gmtime(0, &now_t);
    ts_gmtime(0, &now_ts);
    // The clock is read before and after the calls, so the times they took must lie between the
    // two readings.
    unsigned long after = static_cast<unsigned long>(_time64(nullptr));
    unsigned long t = t_mktime(&now_t);
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    // _mkgmtime64 wants the runtime's convention and writes to its argument, so a copy is
    // converted.
    struct tm rt = now_ts;
    rt.tm_year -= 1900;
    rt.tm_mon -= 1;
    unsigned long ts = static_cast<unsigned long>(_mkgmtime64(&rt));
    EXPECT_GE(ts, before);
    EXPECT_LE(ts, after);

    // 24 characters, a newline and the terminator.
    char text[26];
    t_asctime(0, 0, text);
    EXPECT_STRNE(text, "Thu Jan  1 00:00:00 1970\n");
    ts_ctime(0, text);
    EXPECT_EQ(strstr(text, "1970"), nullptr);
}

TEST(TCalendar, MktimeNormalisesOutOfRangeFields)
{
    struct Case { struct tm r; const char *what; };
    // Fills in a wrong day of week and day of year and sets the daylight flag, none of which may
    // change the result.
    auto with = [](struct tm r, int wday, int yday) { r.tm_wday = wday; r.tm_yday = yday; r.tm_isdst = 1; return r; };
    // The runtime supplies the expected values by normalising the same fields: 23:59:61 on 30 June
    // becomes 00:00:01 on 1 July, and month -13 of 2013 is November 2011.
    const Case cases[] = {
        {record(2012, 6, 30, 23, 59, 61), "61 seconds"},
        {record(2012, 13, 1, 0, 0, 0), "month 13"},
        {record(2012, 25, 31, 0, 0, 0), "month 25, day 31 of a 31-day month"},
        {record(2012, 3, 1, 0, -30, 0), "negative minutes"},
        {record(2012, 3, 0, 12, 0, 0), "day 0 after a leap February"},
        {record(2011, 3, 0, 12, 0, 0), "day 0 after a common February"},
        {record(2012, 1, 32, 0, 0, 0), "day 32"},
        {record(2012, 12, 32, 0, 0, 0), "day 32 of December"},
        {record(2013, 1, -400, 0, 0, 0), "day far below 1"},
        {record(2012, 2, 1, 24 * 400, 0, 0), "hours carry over many months"},
        {record(2000, 2, 29, 0, 0, 0), "leap day of a 400th year"},
        {record(2100, 3, 1, 0, 0, 0), "after February of 2100, not leap"},
        {record(2013, 0, 15, 0, 0, 0), "month 0 is December before"},
        {record(2013, -13, 15, 0, 0, 0), "negative month"},
        {record(1971, 1, 1, -1, 0, -1), "negative hours and seconds"},
        {with(record(2012, 12, 21, 10, 20, 30), 3, 100), "day of week and day of year ignored"},
    };
    t_tzset("E0", 0, 0, 0);
    for (const Case &c : cases) {
        struct tm rt = c.r;
        rt.tm_year -= 1900;
        rt.tm_mon -= 1;
        const unsigned long expected = static_cast<unsigned long>(_mkgmtime64(&rt));
        struct tm copy = c.r;
        EXPECT_EQ(t_mktime(&c.r), expected) << c.what;
        // The record must come back byte for byte as it was, unlike with the runtime function,
        // which writes the normalised fields back.
        EXPECT_EQ(memcmp(&copy, &c.r, sizeof copy), 0) << c.what;
    }
    EXPECT_EQ(t_mktime(nullptr), 0ul);

    // before 1970 the 32 bits wrap
    struct tm before = record(1969, 12, 31, 23, 0, 0);
    // One hour before the epoch is -3600, which wraps to 4294963696.
    EXPECT_EQ(t_mktime(&before), static_cast<unsigned long>(-3600));
}

TEST(TZone, TextForms)
{
    struct Case { const char *text; long shift; };
    const Case taken[] = {
        {"E8", -28800}, {"e0", 0}, {"E12", -43200}, {"W5", 18000}, {"w1", 3600}, {"W12", 43200},
    };
    for (const Case &c : taken) {
        // W3 serves as a marker: a text that is wrongly ignored would leave its 10800 behind and
        // fail the check.
        t_tzset("W3", 0, 0, 0);
        t_tzset(c.text, 0, 0, 0);
        EXPECT_EQ(zone_shift(), c.shift) << c.text;
    }
    // The bounds differ by side: E0 is taken but W0 is refused, and both sides end at 12. Signs,
    // spaces and trailing characters are refused as well.
    const char *refused[] = {"E13", "E123", "W0", "W13", "X5", "N8", "E", "Ex", "E5x", "5", "E-3", " E5", "W+2"};
    for (const char *text : refused) {
        t_tzset("W3", 0, 0, 0);
        t_tzset(text, 0, 0, 0);
        // 10800 is the shift of W3, so the refused text left the earlier zone in force.
        EXPECT_EQ(zone_shift(), 10800) << text;
    }

    t_tzset("W5", 1, 2, 3);
    struct tm epoch = record(1970, 1, 1, 0, 0, 0);
    // 5 hours as the text says: the three numbers 1, 2 and 3 have no effect beside a valid text.
    EXPECT_EQ(t_mktime(&epoch), 5ul * 3600);
}

TEST(TZone, DerivedFromTheSystemZone)
{
    struct Case { const char *tz; long shift; };
    // TZ counts hours west of UTC, so XYZ-8 lies 8 hours east and gives the same shift as E8.
    const Case cases[] = {{"EST5", 18000}, {"XYZ-8", -28800}, {"ABC-12", -43200}, {"GMT0", 0}};
    for (const Case &c : cases) {
        use_system_zone(c.tz);
        t_tzset("W3", 0, 0, 0);
        t_tzset(nullptr, 0, 0, 0);
        EXPECT_EQ(zone_shift(), c.shift) << c.tz;
        use_system_zone(c.tz);
        // The marker is set again so that the second form cannot pass on the zone the first one
        // left.
        t_tzset("W3", 0, 0, 0);
        t_tzset("", 0, 0, 0);
        EXPECT_EQ(zone_shift(), c.shift) << c.tz;
    }
}

TEST(TZone, StartUpTakesTheSystemZone)
{
    // no t_tzset in this process: the library's start-up has set the zone
    unsigned long now = static_cast<unsigned long>(_time64(nullptr));
    struct tm utc;
    ts_gmtime(now, &utc);
    // Both functions take this UTC record for local time, so each is off by its own zone, and they
    // agree only if the two zones do.
    EXPECT_EQ(t_mktime(&utc), ts_mktime(&utc));
}

TEST(TText, AsctimeAndCtime)
{
    t_tzset("E8", 0, 0, 0);
    char text[26];
    // The middle argument picks the breakdown: 0 for UTC, 1 for local time in the library's zone.
    t_asctime(86399, 0, text);
    EXPECT_STREQ(text, "Thu Jan  1 23:59:59 1970\n");
    t_asctime(86399, 1, text);
    EXPECT_STREQ(text, "Fri Jan  2 07:59:59 1970\n");
    t_ctime(86399, text);
    EXPECT_STREQ(text, "Fri Jan  2 07:59:59 1970\n");
    t_asctime(3 * 86400 + 5, 0, text);  // a Sunday, held as 7
    EXPECT_STREQ(text, "Sun Jan  4 00:00:05 1970\n");

    struct Case { unsigned long t; const char *text; };
    const Case cases[] = {
        {1356048000ul, "Fri Dec 21 00:00:00 2012\n"},
        {951782400ul, "Tue Feb 29 00:00:00 2000\n"},
        {4102444799ul, "Thu Dec 31 23:59:59 2099\n"},
        {0xFFFFFFFFul, "Sun Feb  7 06:28:15 2106\n"},
    };
    for (const Case &c : cases) {
        t_asctime(c.t, 0, text);
        EXPECT_STREQ(text, c.text) << c.t;
    }
    // There is nothing to compare with a null buffer; the calls only have to return.
    t_asctime(1, 0, nullptr);
    t_ctime(1, nullptr);
}

TEST(TsFunctions, SystemConversionsInLibraryConvention)
{
    use_system_zone("EST5");
    struct tm r;
    ts_gmtime(86399, &r);
    EXPECT_EQ(r.tm_hour, 23);
    EXPECT_EQ(r.tm_mon, 1);
    EXPECT_EQ(r.tm_year, 1970);
    EXPECT_EQ(r.tm_wday, 4);
    EXPECT_EQ(r.tm_yday, 1);
    // 5 hours west of 23:59:59 is 18:59:59, still on the same Thursday.
    ts_localtime(86399, &r);
    EXPECT_EQ(r.tm_hour, 18);
    EXPECT_EQ(r.tm_mday, 1);
    EXPECT_EQ(r.tm_wday, 4);
    ts_gmtime(3 * 86400 + 5, &r);
    EXPECT_EQ(r.tm_wday, 7);

    // ts_mktime reads the record as system local time and leaves it as it was
    const unsigned long t = 1356048000ul;
    ts_localtime(t, &r);
    struct tm copy = r;
    EXPECT_EQ(ts_mktime(&r), t);
    EXPECT_EQ(memcmp(&copy, &r, sizeof r), 0);
    // 21 December 2012 was a Friday, so this day of week is wrong on purpose and must not matter.
    r.tm_wday = 7;
    EXPECT_EQ(ts_mktime(&r), t);

    EXPECT_EQ(ts_mktime(nullptr), 0ul);
    // t_mktime wraps for dates before 1970, whereas here the result is 0.
    struct tm early = record(1960, 5, 1, 0, 0, 0);
    EXPECT_EQ(ts_mktime(&early), 0ul);  // the runtime refuses it

    ts_localtime(1, nullptr);
    ts_gmtime(1, nullptr);
}

TEST(TsFunctions, Texts)
{
    // the runtime's own texts, of the breakdown asked for
    use_system_zone("EST5");
    __time64_t t64 = 86399;
    // The runtime reuses its buffers between calls, so each text is copied into a string before
    // the next call is made.
    const std::string utc = asctime(_gmtime64(&t64)), local = asctime(_localtime64(&t64));
    // If both texts were equal, the checks below could not tell which breakdown was used.
    ASSERT_NE(utc, local);
    char text[26];
    ts_asctime(86399, 0, text);
    EXPECT_EQ(text, utc);
    ts_asctime(86399, 1, text);
    EXPECT_EQ(text, local);
    ts_ctime(86399, text);
    EXPECT_EQ(text, local);
    EXPECT_EQ(strlen(text), 25u);

    // Exactly the 26 bytes a text needs, filled with the latest time that 32 bits hold.
    testkit::GuardBuffer guard(26);
    ts_ctime(0xFFFFFFFFul, guard.data());
    __time64_t last = 0xFFFFFFFFll;
    EXPECT_STREQ(guard.data(), _ctime64(&last));

    ts_asctime(1, 0, nullptr);
    ts_ctime(1, nullptr);
    EXPECT_EQ(T_GetLastError(), 0ul);
}

TEST(TWrappers, RandIsPerThreadAndSeedOneIsNeverApplied)
{
    // Recomputes the runtime's generator: the state moves on modulo 2^32, and bits 16 to 30 are
    // the number. From state 1 the next is 2745024, which gives 41.
    auto sequence = [](unsigned int state, int count) {
        std::vector<int> out;
        for (int i = 0; i < count; ++i) {
            state = state * 214013u + 2531011u;
            out.push_back(static_cast<int>((state >> 16) & 0x7FFF));
        }
        return out;
    };
    const std::vector<int> from7 = sequence(7, 6), from1 = sequence(1, 3);

    unsigned int seed = 7;
    std::vector<int> got = {t_rand(&seed)};
    // The seed is set to 1 once applied, so passing the same variable again goes on with the
    // sequence instead of starting over.
    EXPECT_EQ(seed, 1u);
    got.push_back(t_rand(&seed));  // seed 1: continues
    got.push_back(t_rand(nullptr));

    // another thread: its own sequence, seeded or not
    unsigned long other = testkit::on_thread([&] {
        unsigned int s = 7;
        return t_rand(&s) == from7[0] && t_rand(nullptr) == from7[1] ? 1ul : 0ul;
    });
    EXPECT_EQ(other, 1ul);
    unsigned long fresh = testkit::on_thread([&] {
        // A new thread starts in state 1, so its first numbers are those of from1 even though the
        // seed 1 is not applied.
        unsigned int one = 1;
        return t_rand(&one) == from1[0] && t_rand(nullptr) == from1[1] ? 1ul : 0ul;
    });
    EXPECT_EQ(fresh, 1ul);

    // Drawn after both other threads have finished: getting the fourth number shows that their
    // draws did not move this thread's state.
    got.push_back(t_rand(nullptr));
    EXPECT_EQ(got, std::vector<int>(from7.begin(), from7.begin() + 4));
}

TEST(TWrappers, StrtokIsPerThread)
{
    char *context = nullptr;
    char text[] = "a,b;c";
    // A null context is refused, although the position is not stored there.
    EXPECT_EQ(t_strtok(text, ",;", nullptr), nullptr);
    EXPECT_STREQ(text, "a,b;c");  // nothing was tokenised

    EXPECT_STREQ(t_strtok(text, ",;", &context), "a");
    // Tokenises another text between this thread's first and second token; a shared position would
    // spoil the "b" expected next.
    unsigned long other = testkit::on_thread([&] {
        char mine[] = "x y";
        char *ctx = nullptr;
        bool ok = strcmp(t_strtok(mine, " ", &ctx), "x") == 0 && strcmp(t_strtok(nullptr, " ", &ctx), "y") == 0
                  && t_strtok(nullptr, " ", &ctx) == nullptr;
        return ok ? 1ul : 0ul;
    });
    EXPECT_EQ(other, 1ul);
    EXPECT_STREQ(t_strtok(nullptr, ",;", &context), "b");
    EXPECT_STREQ(t_strtok(nullptr, ",;", &context), "c");
    EXPECT_EQ(t_strtok(nullptr, ",;", &context), nullptr);
    EXPECT_EQ(context, nullptr);  // not written
}

TEST(TWrappers, Sleep)
{
    DWORD start = GetTickCount();
    t_sleep(0);
    EXPECT_LT(GetTickCount() - start, 50u);
    start = GetTickCount();
    t_sleep(120);
    // 20 ms less than asked for, as the tick count advances in coarse steps.
    EXPECT_GE(GetTickCount() - start, 100u);
}

} // namespace
