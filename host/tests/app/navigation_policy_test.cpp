#include "app/navigation_policy.h"

#include <gtest/gtest.h>

namespace diraz::app {
namespace {

struct PolicyCase {
    NavigationKind kind;
    const char* uri;
    NavigationVerdict verdict;
};

constexpr auto Nav = NavigationKind::Navigation;
constexpr auto Win = NavigationKind::NewWindow;
constexpr auto Allow = NavigationVerdict::Allow;
constexpr auto Refuse = NavigationVerdict::Refuse;

// Each row gives the kind of request, the address and the verdict expected.
constexpr PolicyCase policy_cases[] = {
    {Nav, "diraz://app/index.html", Allow},
    {Nav, "diraz://app/index.html?nosplash&recovered", Allow},
    {Nav, "diraz://app/", Allow},
    {Nav, "DIRAZ://app/index.html", Allow},
    // A dropped file or link, a page that moves itself elsewhere, an automation
    // client's navigate: none of them may replace the application.
    {Nav, "file:///home/student/Downloads/answers.pdf", Refuse},
    {Nav, "http://127.0.0.1:8151/", Refuse},
    {Nav, "https://centre.example.uz/", Refuse},
    {Nav, "about:blank", Refuse},
    {Nav, "data:text/html,<p>hello</p>", Refuse},
    {Nav, "blob:diraz://app/6f1c2a8e-0a4b-4c36-9a55-3c1b8f0e7d21", Refuse},
    {Nav, "javascript:alert(1)", Refuse},
    {Nav, "diraz://elsewhere/index.html", Refuse},
    {Nav, "diraz://app.evil/index.html", Refuse},
    {Nav, "diraz://user@app/index.html", Refuse},
    {Nav, "diraz://app:8080/index.html", Refuse},
    {Nav, "diraz:app/index.html", Refuse},
    {Nav, "", Refuse},
    {Nav, "not an address", Refuse},
    // The application has one window: new windows are refused whatever they show.
    {Win, "diraz://app/index.html", Refuse},
    {Win, "https://centre.example.uz/", Refuse},
};

TEST(NavigationPolicy, OnlyTheApplicationsOwnPagesAreShown) {
    for (const auto& c : policy_cases) {
        EXPECT_EQ(decide_navigation(c.kind, c.uri), c.verdict)
            << (c.kind == Win ? "new window " : "navigation ") << c.uri;
    }
}

TEST(NavigationPolicy, AnAddressWithAnEmbeddedNulIsNotTheApplications) {
    using namespace std::string_view_literals;
    // The sv literal keeps the bytes after the NUL; a check that stopped at the NUL would see only
    // the application's address.
    EXPECT_EQ(decide_navigation(Nav, "diraz://app/index.html\0https://elsewhere/"sv), Refuse);
}

} // namespace
} // namespace diraz::app
