#include "commands/command.h"

#include <gtest/gtest.h>

namespace diraz::commands {
namespace {

TEST(CommandTable, NamesAreExactAndCaseSensitive) {
    for (std::string_view name : {"boot", "library_load", "library_save", "open_data_dir", "open_url", "app_ready",
                                  "centre_call", "media_fetch", "save_pdf", "secret_load", "secret_store", "secret_clear",
                                  "centre_link_provided"})
        EXPECT_NE(find_command(name), nullptr) << name;
    for (std::string_view name : {"Boot", "BOOT", "library_Save", "boot ", " boot", "", "window.minimize", "boot\n"})
        EXPECT_EQ(find_command(name), nullptr) << name;
}

struct ArgumentCase {
    const char* command;
    const char* args; // JSON text; "raw" for a raw body
    bool accepted;
};

constexpr ArgumentCase argument_cases[] = {
    {"boot", "{}", true},
    {"boot", "null", true},
    {"boot", "[]", false},
    {"library_save", R"({"contents":"{}"})", true},
    {"library_save", R"({})", false},
    {"library_save", R"({"contents":null})", false},
    {"library_save", R"({"contents":42})", false},
    {"library_save", R"("{}")", false},
    {"open_url", R"({"url":"https://x"})", true},
    {"open_url", R"({"url":["https://x"]})", false},
    {"media_fetch", R"({})", false},
    {"centre_call", R"({"method":"GET","url":"u","token":null,"body":null,"idempotency":null})", true},
    // An optional argument the page does not have may be left out as well as sent as null.
    {"centre_call", R"({"method":"GET","url":"u"})", true},
    {"centre_call", R"({"method":"GET","url":"u","body":{"a":[1,2]}})", true},
    {"centre_call", R"({"method":"GET","url":"u","token":7})", false},
    {"centre_call", R"({"method":"GET","url":"u","idempotency":{}})", false},
    {"centre_call", R"({"url":"u"})", false},
    {"save_pdf", "raw", true},
    {"save_pdf", R"({"bytes":"%PDF"})", true}, // refused by the command itself: "expected_bytes"
};

TEST(CommandTable, ArgumentsAreCheckedBeforeTheCommandRuns) {
    for (const auto& c : argument_cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        const CommandSpec* spec = find_command(c.command);
        ASSERT_NE(spec, nullptr);
        Call call;
        call.name = c.command;
        if (std::string_view(c.args) != "raw")
            call.args = nlohmann::json::parse(c.args);
        const auto refusal = check_arguments(*spec, call);
        EXPECT_EQ(!refusal.has_value(), c.accepted) << refusal.value_or("");
        if (refusal)
            EXPECT_NE(refusal->find(c.command), std::string::npos);
    }
}

TEST(CommandTable, UnknownNamesAreLeftToTheWindowShell) {
    Services services;
    bool replied = false;
    Call call;
    call.name = "Library_load";
    EXPECT_FALSE(dispatch(services, std::move(call), [&](Reply) { replied = true; }));
    EXPECT_FALSE(replied);
}

TEST(CommandTable, RefusedArgumentsGetOneFailureReply) {
    Services services;
    std::vector<Reply> replies;
    Call call;
    call.name = "library_save";
    call.args = nlohmann::json::object();
    EXPECT_TRUE(dispatch(services, std::move(call), [&](Reply r) { replies.push_back(std::move(r)); }));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].kind(), Reply::Kind::Failure);
}

TEST(CommandTable, SavePdfSentAsJsonIsExpectedBytes) {
    Services services;
    std::vector<Reply> replies;
    Call call;
    call.name = "save_pdf";
    call.args = nlohmann::json::object();
    EXPECT_TRUE(dispatch(services, std::move(call), [&](Reply r) { replies.push_back(std::move(r)); }));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].text(), "expected_bytes");
}

} // namespace
} // namespace diraz::commands
