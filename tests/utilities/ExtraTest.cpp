// Dates, identifiers and number texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include "RorevUZEExtra.h"

namespace pdf {
namespace {

// Sets TZ for one test and puts the previous value back.
class ZoneGuard {
public:
    // The old TZ value is kept only when one was set, so the destructor can tell putting it back
    // from unsetting it; tzset makes the C library reread TZ before the code under test asks for
    // local time.
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // Without this tzset the library would keep the test's zone until something else rereads
        // TZ.
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

// POSIX TZ offsets count hours west of UTC, so "EST5" gives -05'00' and "CST-8" gives +08'00'; a
// zero offset is written as Z, and the minutes survive, as the half-hour and three-quarter-hour
// rows show.
TEST(PDFDate, ZoneTexts) {
    const struct {
        const char* zone;
        const char* suffix;
    } cases[] = {
        {"UTC0", "Z"},          {"CST-8", "+08'00'"},    {"EST5", "-05'00'"},
        {"XXX5:30", "-05'30'"}, {"IST-5:30", "+05'30'"}, {"NPT-5:45", "+05'45'"},
        {"XXX-14", "+14'00'"},
    };
    // The fourteen digits are the full date and time; the suffix is either Z or a signed
    // hours'minutes' pair.
    const std::regex shape(R"(D:\d{14}(Z|[+-]\d\d'\d\d'))");
    for (const auto& c : cases) {
        ZoneGuard zone(c.zone);
        const std::string now = PDFDateNow();
        EXPECT_TRUE(std::regex_match(now, shape)) << now;
        EXPECT_TRUE(now.ends_with(c.suffix)) << c.zone << ": " << now;
    }
}

// At XXX5:30 the offset is subtracted: 23:59:59 UTC minus 5:30 gives 18:29:59 on the same day.
// Under CET-1CEST the January moment gains one hour and rolls to 00:59:59 on 1 February, and 12:00
// UTC in July gains two hours of summer time to give 14:00.
TEST(PDFDate, FixedMoments) {
    const std::time_t endOfJanuary = 1706745599;  // 2024-01-31 23:59:59 UTC
    const std::time_t midsummer = 1719835200;     // 2024-07-01 12:00:00 UTC
    const struct {
        const char* zone;
        std::time_t moment;
        const char* text;
    } cases[] = {
        {"UTC0", endOfJanuary, "D:20240131235959Z"},
        {"CST-8", endOfJanuary, "D:20240201075959+08'00'"},
        {"EST5", endOfJanuary, "D:20240131185959-05'00'"},
        {"XXX5:30", endOfJanuary, "D:20240131182959-05'30'"},
        // Daylight saving time counts.
        {"CET-1CEST,M3.5.0,M10.5.0/3", endOfJanuary, "D:20240201005959+01'00'"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", midsummer, "D:20240701140000+02'00'"},
        {"UTC0", 0, "D:19700101000000Z"},
    };
    for (const auto& c : cases) {
        ZoneGuard zone(c.zone);
        EXPECT_EQ(PDFDateAt(c.moment), c.text) << c.zone;
    }
}

// Dates as people read them: the same moment in this machine's zone, the zone spelled out.
TEST(PDFDate, LocalIsoText) {
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const struct {
        const char* date;
        const char* text;
    } cases[] = {
        {"D:20250208122313Z", "2025-02-08T13:23:13+01:00"},
        {"D:20250708122313+02'00'", "2025-07-08T12:23:13+02:00"},
        {"D:20241231230000-05'30'", "2025-01-01T05:30:00+01:00"},
        {"20250208122313Z00'00'", "2025-02-08T13:23:13+01:00"},
        // Without a zone the moment is unknown: shown as it stands.
        {"D:20250208", "2025-02-08T00:00:00"},
        {"D:2025", "2025-01-01T00:00:00"},
        {"D:20251308", ""},
        {"yesterday", ""},
        {"", ""},
    };
    // Trace of the third row: 23:00 at -05'30' is 04:30 UTC on 1 January, and CET adds one hour to
    // give 05:30+01:00. A month of 13 and text that is not a date both give an empty result.
    for (const auto& c : cases)
        EXPECT_EQ(PDFDateToLocalIso(c.date), c.text) << c.date;
}

// Two tags taken one after the other must differ and both be eight lowercase hex digits; NewGuid
// is only checked for its size of 16 and for not repeating.
TEST(Identifiers, UniqueTagAndGuid) {
    const std::regex shape("[0-9a-f]{8}");
    const std::string first = UniqueTag8();
    const std::string second = UniqueTag8();
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_TRUE(std::regex_match(second, shape)) << second;
    EXPECT_NE(first, second);

    const std::string guid = NewGuid();
    EXPECT_EQ(guid.size(), 16u);
    EXPECT_NE(guid, NewGuid());
}

// As the rows show, a negative value gives only the padding zeros, a width shorter than the number
// never cuts digits, and zero with width 0 still writes one digit.
TEST(NumberTexts, ZeroPadded) {
    const struct {
        int32_t value, width;
        const char* text;
    } cases[] = {
        {-1, 5, "00000"},
        {65535, 5, "65535"},
        {1234, 10, "0000001234"},
        {123456, 3, "123456"},
        {0, 0, "0"},
        {0, 10, "0000000000"},
        {-5, 0, ""},
        {2147483647, 10, "2147483647"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZeroPadded(c.value, c.width), c.text) << c.value << " " << c.width;
    }
}

// Accepted: an optional leading minus, digits with at most one point, and whitespace around them,
// so the empty text, "-" and ".5" pass; a plus sign, an exponent or a space between digits fails.
TEST(NumberTexts, IsDecimalText) {
    for (const char* good : {"1.4", "-3", " 12 ", "", "\t7\r\n", ".5", "-", "0"}) {
        EXPECT_TRUE(IsDecimalText(good)) << '"' << good << '"';
    }
    for (const char* bad : {"1.2.3", "1-2", "a", "1e5", "+3", "1 2", "--1x"}) {
        EXPECT_FALSE(IsDecimalText(bad)) << '"' << bad << '"';
    }
}

}  // namespace
}  // namespace pdf
