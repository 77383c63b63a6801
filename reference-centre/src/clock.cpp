/*
 * Supplies the centre's idea of now and converts between milliseconds since the epoch and ISO 8601
 * text. Clock::now asks either the system clock or a test file on every call. The two conversions
 * go through GLib's GDateTime, held in a unique_ptr whose deleter drops the reference, so every
 * return path frees it.
 */
#include "clock.h"

#include <glib.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace diraz::centre {

namespace {

struct DateTimeDeleter {
    void operator()(GDateTime* time) const { g_date_time_unref(time); }
};
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeDeleter>;

Millis system_now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

Millis Clock::now() const {
    if (!m_file)
        return system_now();
    std::ifstream in(*m_file);
    long long value = 0;
    // A test clock that cannot be read is a broken test set-up; the system
    // clock would hide that, so the epoch is returned and shows up at once.
    if (!(in >> value))
        return 0;
    return value;
}

std::string format_time(Millis at) {
    // Division rounds toward negative infinity so the millisecond part stays in 0..999: at = -1
    // gives seconds = (-1 - 999) / 1000 = -1 and millis = -1 + 1000 = 999, i.e. 23:59:59.999 on
    // the day before the epoch.
    Millis seconds = at >= 0 ? at / 1000 : (at - 999) / 1000;
    int millis = static_cast<int>(at - seconds * 1000);
    DateTimePtr time(g_date_time_new_from_unix_utc(seconds));
    // GLib returns null for a time outside the years it can represent; the epoch's text is
    // returned then.
    if (!time)
        return "1970-01-01T00:00:00.000Z";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                  g_date_time_get_year(time.get()), g_date_time_get_month(time.get()),
                  g_date_time_get_day_of_month(time.get()), g_date_time_get_hour(time.get()),
                  g_date_time_get_minute(time.get()), g_date_time_get_second(time.get()), millis);
    return buffer;
}

Result<Millis> parse_time(std::string_view text) {
    std::string copy(text);
    DateTimePtr time(g_date_time_new_from_iso8601(copy.c_str(), nullptr));
    if (!time)
        return make_error("not an ISO 8601 time with a zone: " + copy);
    // GLib applies the text's zone or offset, so the seconds are UTC; microseconds are truncated
    // to whole milliseconds.
    return g_date_time_to_unix(time.get()) * 1000 + g_date_time_get_microsecond(time.get()) / 1000;
}

} // namespace diraz::centre
