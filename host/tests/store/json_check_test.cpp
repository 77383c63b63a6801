#include "store/json_check.h"

#include <gtest/gtest.h>

#include <string>

namespace diraz::store {
namespace {

struct JsonCase {
    std::string_view text;
    bool well_formed;
};

using namespace std::string_view_literals;

constexpr JsonCase json_cases[] = {
    {"null", true},
    {"42", true},
    {"\"text\"", true},
    {" \t\r\n{\"format\":\"diraz.library\",\"version\":1,\"practice\":[],\"rooms\":[]}\n ", true},
    {"[\"\xd0\x9c\xd0\xb0\xd1\x82\xd0\xbd \\u00e9 \\ud83d\\ude00\"]", true},
    {"{\"a\":1,\"a\":2}", true},
    {"500000000000000000000", true},
    {"-0.5e-400", true},
    // Lone surrogate escapes are legal JSON, and what JSON.stringify writes for broken pairs.
    {"[\"\\ud800\"]", true},
    {"{\"a\":\"x\\uDC00y\\uD83D\"}", true},
    {"[\"\\\\ud800\"]", true},
    {"[\"\\ud800\\x\"]", false},
    {"\"8/\\udaaaaaaf\\\\\"", true},
    {"[\"\\ud8zz\"]", false},
    {"[\"\\udb4\"]", false},
    {"", false},
    {"   ", false},
    {"{", false},
    {"{}}", false},
    {"{} x", false},
    {"{}{}", false},
    {"null\0"sv, false},
    {"[1]\0garbage"sv, false},
    {"[\"a\0b\"]"sv, false},
    {"[[[[1e999999]]]]", false},
    {"[1,]", false},
    {"01", false},
    {"nul", false},
    {"'single'", false},
    {"{\"a\":1,}", false},
    {"[\"tab\there\"]", false},
    {"[\"\xff\"]", false},
    {"\xEF\xBB\xBF{}", false},
};

TEST(JsonCheck, AcceptsExactlyOneWellFormedValue) {
    for (const auto& c : json_cases)
        EXPECT_EQ(is_well_formed_json(c.text), c.well_formed) << '"' << c.text << '"';
}

TEST(JsonCheck, DeepNestingNeitherCrashesNorIsRefusedForItsDepth) {
    constexpr std::size_t depths[] = {1'000, 1'025, 1'000'000};
    for (std::size_t depth : depths) {
        SCOPED_TRACE(depth);
        const std::string open(depth, '[');
        EXPECT_TRUE(is_well_formed_json(open + std::string(depth, ']')));
        EXPECT_FALSE(is_well_formed_json(open));
        EXPECT_FALSE(is_well_formed_json(open + std::string(depth - 1, ']')));
        // Deep enough for the second reader, with a lone surrogate inside.
        EXPECT_TRUE(is_well_formed_json(open + "\"\\ud800\"" + std::string(depth, ']')));
    }
}

// The check keeps its buffers between calls, so a text must be judged on its
// own bytes alone, never on what a longer text before it left behind.
TEST(JsonCheck, JudgesEachTextAloneWhatEverWasCheckedBefore) {
    const std::string body(3u << 20, 'x');
    const std::string long_valid = "[\"" + body + "\"]";
    const std::string truncated = long_valid.substr(0, long_valid.size() - 2);
    const std::string bigger_valid = "{\"a\":\"" + body + body + "\"}";
    // Each case owns its text: a view of a temporary would outlive the bytes it shows.
    const std::pair<std::string, bool> sequence[] = {
        {long_valid, true},      {"[\"x", false},      {truncated, false},
        {"[\"x\"]", true},       {bigger_valid, true}, {long_valid, true},
        {"[\"\\ud800\"]", true}, {"[1,]", false},      {long_valid.substr(0, 1000), false},
        {bigger_valid, true}};
    for (const auto& [text, well_formed] : sequence)
        EXPECT_EQ(is_well_formed_json(text), well_formed) << text.size() << " bytes";
}

} // namespace
} // namespace diraz::store
