// The library's calendar beside the runtime's UTC conversions.
#include <string.h>
#include <time.h>

#include "benchkit.h"
#include "nuvkit32.h"

int main()
{
    // Zone offset 0 makes t_mktime read its fields as UTC, as _mkgmtime64 does.
    t_tzset("E0", 0, 0, 0);
    unsigned long t = 1;
    benchkit::compare("t_gmtime / _gmtime64", [&] {
        struct tm r;
        // The step is 102947 seconds, a little over a day, so date and time both change. The two
        // lambdas share t and advance it in turn.
        t_gmtime(t += 7919 * 13, &r);
        benchkit::keep(r.tm_mday);
    }, [&] {
        struct tm r;
        __time64_t t64 = (t += 7919 * 13);
        _gmtime64_s(&r, &t64);
        benchkit::keep(r.tm_mday);
    }, 200000);

    struct tm sample = {};
    sample.tm_year = 2012; sample.tm_mon = 12; sample.tm_mday = 21; sample.tm_hour = 10;
    benchkit::compare("t_mktime / _mkgmtime64", [&] {
        sample.tm_sec = (sample.tm_sec + 1) % 60;
        benchkit::keep(t_mktime(&sample));
    }, [&] {
        struct tm r = sample;
        // The runtime counts years from 1900 and months from 0: 2012 becomes 112 and 12 becomes
        // 11. The copy leaves sample in the library's convention.
        r.tm_year -= 1900; r.tm_mon -= 1;
        sample.tm_sec = (sample.tm_sec + 1) % 60;
        benchkit::keep(static_cast<unsigned long long>(_mkgmtime64(&r)));
    }, 200000);

    char text[26];
    benchkit::compare("t_asctime / asctime", [&] {
        t_asctime(t += 7919 * 13, 0, text);
        benchkit::keep(text[8]);
    }, [&] {
        __time64_t t64 = (t += 7919 * 13);
        // Index 8 is the first character of the day in "Www Mmm dd".
        benchkit::keep(asctime(_gmtime64(&t64))[8]);
    }, 100000);
    return 0;
}
