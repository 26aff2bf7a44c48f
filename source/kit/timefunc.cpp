// Calendar functions over unsigned 32-bit times, in the library's field
// convention (month 1..12, full year, Sunday = 7, day of year 1..366).
//
// ts_*: the runtime's 64-bit time functions, so the system zone and its
//       daylight rules apply.
// t_*:  our own proleptic Gregorian arithmetic with one fixed zone offset
//       (UTC+8 until t_tzset changes it); the system zone is consulted only
//       when t_tzset is asked to derive the offset from it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kitbase.h"

namespace {

// Zone of the t_ family. Written once at start-up (t_tzset), read without a lock.
unsigned long g_zone_offset = 28800;  // seconds
long g_zone_direction = 0;            // >= 0 east of UTC, < 0 west

const char kDayNames[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char kMonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool is_leap(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

long long floor_div(long long a, long long b)
{
    long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

long long leap_years_before(long long year)
{
    return floor_div(year - 1, 4) - floor_div(year - 1, 100) + floor_div(year - 1, 400);
}

// Days from 1970-01-01 to the first day of the year (negative before 1970).
long long days_before_year(long long year)
{
    return 365 * (year - 1970) + leap_years_before(year) - leap_years_before(1970);
}

unsigned long now32() { return static_cast<unsigned long>(_time64(nullptr)); }

// A time as whole days since 1970-01-01 and the second of that day, in the
// zone asked for. Kept in 32 bits: the day count stays within +-2^17.
struct Moment {
    long days;
    long second;  // 0..86399
};

Moment moment(unsigned long time, int local)
{
    const unsigned long t = time ? time : now32();
    Moment m = {static_cast<long>(t / 86400), static_cast<long>(t % 86400)};
    const unsigned long offset = local ? g_zone_offset : 0;
    if (offset != 0) {
        const long days = static_cast<long>(offset / 86400), seconds = static_cast<long>(offset % 86400);
        if (g_zone_direction < 0) {
            m.days -= days;
            m.second -= seconds;
            if (m.second < 0) m.second += 86400, --m.days;
        } else {
            m.days += days;
            m.second += seconds;
            if (m.second >= 86400) m.second -= 86400, ++m.days;
        }
    }
    return m;
}

void break_down(Moment m, struct tm *out)
{
    out->tm_hour = static_cast<int>(m.second / 3600);
    out->tm_min = static_cast<int>(m.second % 3600 / 60);
    out->tm_sec = static_cast<int>(m.second % 60);
    const long weekday = ((m.days + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
    out->tm_wday = weekday == 0 ? 7 : static_cast<int>(weekday);

    // The calendar over 400-year cycles counted from 0000-03-01, so that the
    // leap day falls at the end of a counted year; every term is non-negative.
    const unsigned long z = static_cast<unsigned long>(m.days + 719468);
    const unsigned long era = z / 146097, day_of_era = z % 146097;
    const unsigned long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned long march_day = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned long march_month = (5 * march_day + 2) / 153;  // 0 = March
    const bool jan_feb = march_day >= 306;
    const long year = static_cast<long>(era * 400 + year_of_era) + (jan_feb ? 1 : 0);
    out->tm_year = static_cast<int>(year);
    out->tm_mon = static_cast<int>(jan_feb ? march_month - 9 : march_month + 3);
    out->tm_mday = static_cast<int>(march_day - (153 * march_month + 2) / 5 + 1);
    out->tm_yday = static_cast<int>(jan_feb ? march_day - 306 : march_day + 59 + is_leap(year)) + 1;
    out->tm_isdst = -1;
}

// Runtime record -> library convention.
void to_library(const struct tm &rt, struct tm *out)
{
    *out = rt;
    out->tm_mon = rt.tm_mon + 1;
    out->tm_year = rt.tm_year + 1900;
    out->tm_wday = rt.tm_wday == 0 ? 7 : rt.tm_wday;
    out->tm_yday = rt.tm_yday + 1;
}

// Library convention -> runtime record.
struct tm to_runtime(const struct tm &lib)
{
    struct tm rt = lib;
    rt.tm_mon = lib.tm_mon - 1;
    rt.tm_year = lib.tm_year - 1900;
    rt.tm_wday = lib.tm_wday == 7 ? 0 : lib.tm_wday;
    rt.tm_yday = lib.tm_yday - 1;
    return rt;
}

void ts_breakdown(unsigned long time, struct tm *out, struct tm *(__cdecl *convert)(const __time64_t *))
{
    if (!out) return;
    __time64_t t = time ? time : now32();
    const struct tm *rt = convert(&t);
    if (rt) to_library(*rt, out);
    else memset(out, 0, sizeof *out);
}

// Copies a runtime text (26 bytes at most, terminator included) or empties the buffer.
void put_runtime_text(char *buffer, const char *text)
{
    if (!text) {
        buffer[0] = '\0';
        return;
    }
    size_t n = strnlen(text, 25);
    memcpy(buffer, text, n);
    buffer[n] = '\0';
}

} // namespace

extern "C" {

void NUVCALL ts_localtime(unsigned long time, struct tm *tm) { ts_breakdown(time, tm, _localtime64); }

void NUVCALL ts_gmtime(unsigned long time, struct tm *tm) { ts_breakdown(time, tm, _gmtime64); }

unsigned long NUVCALL ts_mktime(const struct tm *tm)
{
    if (!tm) return 0;
    struct tm rt = to_runtime(*tm);
    __time64_t t = _mktime64(&rt);
    return t == -1 ? 0 : static_cast<unsigned long>(t);
}

void NUVCALL ts_ctime(unsigned long time, char *buffer)
{
    if (!buffer) return;
    __time64_t t = time ? time : now32();
    put_runtime_text(buffer, _ctime64(&t));
}

void NUVCALL ts_asctime(unsigned long time, int local, char *buffer)
{
    if (!buffer) return;
    struct tm lib;
    if (local) ts_localtime(time, &lib);
    else ts_gmtime(time, &lib);
    if (lib.tm_year == 0) {
        buffer[0] = '\0';
        return;
    }
    struct tm rt = to_runtime(lib);
    put_runtime_text(buffer, asctime(&rt));
}

void NUVCALL t_tzset(const char *zone, int, int, int)
{
    if (!zone || !zone[0]) {
        // The difference between now read as UTC and the same fields read as
        // system local time is the system zone's offset.
        unsigned long now = now32();
        struct tm utc;
        ts_gmtime(now, &utc);
        unsigned long local = ts_mktime(&utc);
        if (now < local) {
            g_zone_offset = local - now;
            g_zone_direction = -1;
        } else if (local != 0) {
            g_zone_offset = now - local;
            g_zone_direction = 1;
        }
        return;
    }
    char letter = zone[0];
    bool east = letter == 'E' || letter == 'e', west = letter == 'W' || letter == 'w';
    if (!east && !west) return;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(zone[1]) || !(digit(zone[2]) || zone[2] == '\0')) return;
    int hours = atoi(zone + 1);
    if (hours > 12 || (west && hours < 1)) return;
    g_zone_offset = static_cast<unsigned long>(hours) * 3600;
    g_zone_direction = east ? 1 : -1;
}

int NUVCALL t_localtime(unsigned long time, struct tm *tm)
{
    struct tm scratch;
    struct tm *out = tm ? tm : &scratch;
    break_down(moment(time, 1), out);
    return out->tm_yday;
}

void NUVCALL t_gmtime(unsigned long time, struct tm *tm)
{
    if (tm) break_down(moment(time, 0), tm);
}

unsigned long NUVCALL t_mktime(const struct tm *tm)
{
    if (!tm) return 0;
    // Fields out of range carry into the next larger one (negative ones
    // borrow). The time is linear in seconds, minutes, hours and days, so only
    // the month has to be brought into 0..11 before the table lookup; moving
    // whole months of day-of-month would give the same count of days.
    long long month = tm->tm_mon - 1;
    long long year = tm->tm_year + floor_div(month, 12);
    month -= floor_div(month, 12) * 12;
    long long days = days_before_year(year) + kDaysBefore[month] + (month > 1 && is_leap(year))
                     + static_cast<long long>(tm->tm_mday) - 1;
    long long t = days * 86400 + static_cast<long long>(tm->tm_hour) * 3600
                  + static_cast<long long>(tm->tm_min) * 60 + tm->tm_sec;
    t += g_zone_direction < 0 ? (long long)g_zone_offset : -(long long)g_zone_offset;
    return static_cast<unsigned long>(t);
}

void NUVCALL t_asctime(unsigned long time, int local, char *buffer)
{
    if (!buffer) return;
    struct tm tm;
    break_down(moment(time, local), &tm);
    snprintf(buffer, 26, "%.3s %.3s%3d %.02d:%.02d:%.02d %d\n", kDayNames[tm.tm_wday % 7],
             kMonthNames[tm.tm_mon - 1], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year);
}

void NUVCALL t_ctime(unsigned long time, char *buffer) { t_asctime(time, 1, buffer); }

char *NUVCALL t_strtok(char *text, const char *delimiters, char **context)
{
    if (!context || !delimiters) return nullptr; // the runtime would read through a null set
    return strtok(text, delimiters);  // the runtime keeps the position per thread
}

int NUVCALL t_rand(unsigned int *seed)
{
    // The runtime's generator is per thread: state * 214013 + 2531011, bits 16..30.
    if (seed && *seed != 1) {
        srand(*seed);
        *seed = 1;
    }
    return rand();
}

void NUVCALL t_sleep(unsigned long milliseconds)
{
    if (milliseconds) Sleep(milliseconds);
}

} // extern "C"
