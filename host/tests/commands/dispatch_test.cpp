/*
 * Exercises the command table and its dispatcher. find_command matches names exactly, and
 * check_arguments refuses badly shaped arguments with a text that names the command. For an
 * unknown name, dispatch returns false and sends no reply. For a known name it sends exactly one
 * reply, even when the arguments are refused, no window is set or the command throws. FakeWindow
 * stands in for the WindowShell so that the one operation each window command runs can be seen,
 * and reply_once is checked to drop every reply after the first.
 */
#include "commands/command.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace diraz::commands {
namespace {

TEST(CommandTable, NamesAreExactAndCaseSensitive) {
    for (std::string_view name : {"boot",
                                  "library_load",
                                  "library_save",
                                  "open_data_dir",
                                  "open_url",
                                  "app_ready",
                                  "centre_call",
                                  "media_fetch",
                                  "save_pdf",
                                  "secret_load",
                                  "secret_store",
                                  "secret_clear",
                                  "centre_link_provided",
                                  "window.minimize",
                                  "window.toggle_maximize",
                                  "window.close",
                                  "window.destroy",
                                  "window.set_fullscreen",
                                  "window.start_drag",
                                  "window.set_close_guard",
                                  "window.state"})
        EXPECT_NE(find_command(name), nullptr) << name;
    // Each of these misses: a change of case, a space before or after, a trailing newline, an
    // empty name, and a bare or partial window prefix.
    for (std::string_view name : {"Boot", "BOOT", "library_Save", "boot ", " boot", "", "window.Minimize",
                                  "window.", "window", "boot\n"})
        EXPECT_EQ(find_command(name), nullptr) << name;
}

// One row of the argument checks: the command, its arguments and whether check_arguments accepts
// them.
struct ArgumentCase {
    const char* command;
    const char* args; // JSON text; "raw" for a raw body
    bool accepted;
};

// Commands without arguments take an object or null but not an array. A required field must be
// present with its exact type, so null, a number or a string where a boolean or text is due is
// refused. A bare value where an object is due is refused too. centre_call's token, body and
// idempotency may be missing or null, and body may be any JSON.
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
    {"window.set_fullscreen", R"({"on":true})", true},
    {"window.set_fullscreen", R"({"on":false})", true},
    {"window.set_fullscreen", R"({"on":"yes"})", false},
    {"window.set_fullscreen", R"({"on":1})", false},
    {"window.set_fullscreen", R"({"on":null})", false},
    {"window.set_fullscreen", R"({})", false},
    {"window.set_fullscreen", R"(true)", false},
    {"window.set_close_guard", R"({"on":true})", true},
    {"window.set_close_guard", R"({"on":"false"})", false},
    {"window.minimize", R"({})", true},
    {"window.minimize", R"([])", false},
    {"window.state", R"(null)", true},
};

TEST(CommandTable, ArgumentsAreCheckedBeforeTheCommandRuns) {
    for (const auto& c : argument_cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        const CommandSpec* spec = find_command(c.command);
        ASSERT_NE(spec, nullptr);
        Call call;
        call.name = c.command;
        // For the raw rows, args stays as Call sets it, as for a raw body.
        if (std::string_view(c.args) != "raw")
            call.args = nlohmann::json::parse(c.args);
        const auto refusal = check_arguments(*spec, call);
        // An empty optional means the arguments were accepted; any refusal must also contain the
        // command's name.
        EXPECT_EQ(!refusal.has_value(), c.accepted) << refusal.value_or("");
        if (refusal)
            EXPECT_NE(refusal->find(c.command), std::string::npos);
    }
}

// A name that differs only in case is not in the table, so dispatch returns false and the
// responder is never called.
TEST(CommandTable, UnknownNamesAreLeftToTheWindowShell) {
    Services services;
    bool replied = false;
    Call call;
    call.name = "Library_load";
    EXPECT_FALSE(dispatch(services, std::move(call), [&](Reply) { replied = true; }));
    EXPECT_FALSE(replied);
}

// An empty object lacks library_save's contents; dispatch still claims the call by returning true
// and sends exactly one failure.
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

// The check lets save_pdf's JSON through, and the command itself then replies with exactly
// "expected_bytes".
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

// Records the window operations it is asked for; `state` throws when told to.
class FakeWindow final : public WindowShell {
  public:
    // Each operation asked for, in order, one string apiece; set_fullscreen and set_close_guard
    // put their argument into the string.
    std::vector<std::string> done;
    bool state_throws = false;

    void minimize() override { done.emplace_back("minimize"); }
    void toggle_maximize() override { done.emplace_back("toggle_maximize"); }
    void request_close() override { done.emplace_back("request_close"); }
    void destroy() override { done.emplace_back("destroy"); }
    void set_fullscreen(bool on) override { done.emplace_back(on ? "fullscreen on" : "fullscreen off"); }
    void start_drag() override { done.emplace_back("start_drag"); }
    void set_close_guard(bool on) override { done.emplace_back(on ? "guard on" : "guard off"); }
    nlohmann::ordered_json state() override {
        if (state_throws)
            throw std::runtime_error("no window state");
        return {{"visible", true}};
    }
};

// Builds a call from the name and the JSON text, dispatches it, requires that dispatch claimed it
// and returns every reply received, so that callers can count them.
std::vector<Reply> run(Services& services, const char* name, const char* args) {
    std::vector<Reply> replies;
    Call call;
    call.name = name;
    call.args = nlohmann::json::parse(args);
    EXPECT_TRUE(dispatch(services, std::move(call), [&](Reply r) { replies.push_back(std::move(r)); }));
    return replies;
}

// With well-shaped arguments, each window command runs its one operation and replies null, and
// window.state replies with the window's JSON. An "on" that is not a boolean gets the full refusal
// text, and nothing runs.
TEST(WindowCommands, RunOnlyWithWellShapedArgumentsAndReplyOnce) {
    struct Case {
        const char* name;
        const char* args;
        const char* done; // the operation run; "" for none
        const char* reply;
    };
    constexpr Case cases[] = {
        {"window.set_fullscreen", R"({"on":true})", "fullscreen on", "null"},
        {"window.set_fullscreen", R"({"on":false})", "fullscreen off", "null"},
        {"window.set_fullscreen", R"({"on":"yes"})", "",
         "invalid arguments for command window.set_fullscreen: on must be true or false"},
        {"window.set_close_guard", R"({"on":true})", "guard on", "null"},
        {"window.set_close_guard", R"({"on":1})", "",
         "invalid arguments for command window.set_close_guard: on must be true or false"},
        {"window.minimize", R"({})", "minimize", "null"},
        {"window.toggle_maximize", R"({})", "toggle_maximize", "null"},
        {"window.close", R"({})", "request_close", "null"},
        {"window.start_drag", R"({})", "start_drag", "null"},
        {"window.destroy", R"({})", "destroy", "null"},
        {"window.state", R"({})", "", R"({"visible":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        FakeWindow window;
        Services services;
        services.window = &window;
        auto replies = run(services, c.name, c.args);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].text(), c.reply);
        // An empty done column means the window must record nothing at all.
        EXPECT_EQ(window.done, std::string_view(c.done).empty() ? std::vector<std::string>{}
                                                                : std::vector<std::string>{c.done});
    }
}

// With no window set in Services, each of these commands still gets one reply, and it is a
// failure.
TEST(WindowCommands, WithoutAWindowTheyFail) {
    Services services;
    for (const char* name : {"window.minimize", "window.destroy", "window.state"}) {
        auto replies = run(services, name, "{}");
        ASSERT_EQ(replies.size(), 1u) << name;
        EXPECT_EQ(replies[0].kind(), Reply::Kind::Failure) << name;
    }
}

// state throws, and dispatch must catch the exception and turn its message into the single failure
// reply.
TEST(CommandTable, AnExceptionInACommandBecomesItsFailureReply) {
    FakeWindow window;
    window.state_throws = true;
    Services services;
    services.window = &window;
    std::vector<Reply> replies;
    EXPECT_NO_THROW(replies = run(services, "window.state", "{}"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].kind(), Reply::Kind::Failure);
    EXPECT_NE(replies[0].text().find("no window state"), std::string::npos);
}

// reply_once passes the first reply through and drops the rest, so the late failure after the null
// reply is never sent.
TEST(CommandTable, AReplyIsSentOnlyOnce) {
    int sent = 0;
    Responder once = reply_once([&](Reply) { ++sent; });
    once(Reply::null());
    once(Reply::failure("late"));
    EXPECT_EQ(sent, 1);
}

} // namespace
} // namespace diraz::commands
