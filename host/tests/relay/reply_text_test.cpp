/*
 * Table tests for turning reply bytes into text. charset_of takes the charset parameter from a
 * Content-Type value. decode_reply_text turns raw bytes into UTF-8, deciding the encoding by
 * byte-order mark first, then by charset, then by falling back to UTF-8. parse_reply_json gives
 * null for anything that is not exactly one JSON value within the nesting limit.
 */
#include "relay/reply_text.h"

#include <gtest/gtest.h>

#include <string>

namespace diraz::relay {
namespace {

using namespace std::string_literals;

TEST(ReplyText, CharsetIsReadFromTheContentType) {
    struct Case {
        const char* content_type;
        const char* charset;
    };
    // The parameter name matches in any case, with spaces around "=". Quotes and trailing spaces
    // are stripped, and a parameter whose name only ends in "charset" does not count.
    const Case cases[] = {
        {"application/json", ""},
        {"application/json; charset=ISO-8859-1", "ISO-8859-1"},
        {"text/html;charset=\"utf-16le\"", "utf-16le"},
        {"text/plain; format=flowed; CHARSET = koi8-r ", "koi8-r"},
        {"text/plain; x-charset=latin1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(charset_of(c.content_type), c.charset) << c.content_type;
}

TEST(ReplyText, BytesAreDecodedByMarkThenCharsetThenUtf8) {
    struct Case {
        const char* name;
        std::string raw;
        const char* charset;
        std::string text;
    };
    // Expected text is always UTF-8. The latin1 byte E9 becomes C3 A9, and each invalid sequence
    // becomes EF BF BD, the UTF-8 form of U+FFFD. The utf-16be case passes latin1 to show that the
    // mark wins over the charset. In the surrogate case, the LE bytes 00 DC form an unpaired low
    // surrogate.
    const Case cases[] = {
        {"utf-8 by default", "{\"n\":\"\xC3\xA9\"}", "", "{\"n\":\"\xC3\xA9\"}"},
        {"latin1 charset", "{\"n\":\"Caf\xE9\"}", "latin1", "{\"n\":\"Caf\xC3\xA9\"}"},
        {"windows-1251 charset", "\xCF\xF0\xE8", "windows-1251", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"utf-16le mark", "\xFF\xFE{\0}\0"s, "", "{}"},
        {"utf-16be mark", "\xFE\xFF\0[\0]"s, "latin1", "[]"},
        {"utf-8 mark beats the charset", "\xEF\xBB\xBF\xC3\xA9", "latin1", "\xC3\xA9"},
        {"unknown charset falls back to utf-8", "\xC3\xA9", "x-no-such-charset", "\xC3\xA9"},
        {"charset with converter options is unknown", "\xC3\xA9", "latin1//IGNORE", "\xC3\xA9"},
        {"invalid utf-8 becomes U+FFFD",
         "a\xFF"
         "b\xC3",
         "",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"},
        {"lone surrogate in utf-16",
         "\xFF\xFE"
         "a\0\x00\xDC"
         "b\0"s,
         "",
         "a\xEF\xBF\xBD"
         "b"},
        {"odd byte at the end of utf-16",
         "\xFF\xFE"
         "a\0b"s,
         "", "a\xEF\xBF\xBD"},
        {"nul is kept", "a\0b"s, "", "a\0b"s},
        {"empty", "", "latin1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_reply_text(c.raw, c.charset), c.text) << c.name;
}

TEST(ReplyText, JsonOrNull) {
    EXPECT_EQ(parse_reply_json("{\"code\":\"room_not_found\"}"),
              nlohmann::json({{"code", "room_not_found"}}));
    EXPECT_EQ(parse_reply_json("  42 "), nlohmann::json(42));
    EXPECT_TRUE(parse_reply_json("").is_null());
    EXPECT_TRUE(parse_reply_json("<!doctype html><p>Bad gateway</p>").is_null());
    // Text after a complete value and a value cut short both give null, just as an HTML error page
    // does.
    EXPECT_TRUE(parse_reply_json("{\"a\":1} trailing").is_null());
    EXPECT_TRUE(parse_reply_json("{\"a\":").is_null());
}

TEST(ReplyText, NestingIsAcceptedUpToTheLimitAndRefusedBeyond) {
    // nested(n) is n opening brackets followed by n closing ones, so nested(3) is "[[[]]]", which
    // is nesting depth 3.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    nlohmann::json deepest = parse_reply_json(nested(max_reply_depth));
    ASSERT_TRUE(deepest.is_array());
    // The accepted value can be serialised again for the page.
    EXPECT_EQ(deepest.dump(), nested(max_reply_depth));
    EXPECT_TRUE(parse_reply_json(nested(max_reply_depth + 1)).is_null());
    // Putting the deepest accepted array inside an object adds one level, and that level must be
    // refused.
    EXPECT_TRUE(parse_reply_json("{\"a\":" + nested(max_reply_depth) + "}").is_null());
    EXPECT_TRUE(parse_reply_json(nested(1'000'000)).is_null());
    // Opening brackets with nothing to close them check that deep input which never finishes is
    // also refused.
    EXPECT_TRUE(parse_reply_json(std::string(1'000'000, '[')).is_null());
}

} // namespace
} // namespace diraz::relay
