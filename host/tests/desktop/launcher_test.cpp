#include "desktop/launcher.h"
#include "desktop_environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace diraz::desktop {
namespace {

// Waits for the stand-in handler, a separate process, to report what it was
// given; the limit turns a handler that never ran into a failure.
std::optional<std::string> handed_to_handler() {
    auto path = DesktopEnvironment::opened_file();
    bool timed_out = false;
    guint guard = g_timeout_add_seconds(
        20,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &timed_out);
    // GIO reaps the handler from the main loop, so the loop keeps running
    // while the file is awaited; the short timer only wakes it to look again.
    guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!std::filesystem::exists(path) && !timed_out)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    if (timed_out)
        return std::nullopt;
    g_source_remove(guard);
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(path);
    return text;
}

TEST(OpenWithDefaultHandler, HandsTheAddressOrFolderToTheDefaultHandler) {
    auto folder = DesktopEnvironment::home / "Ma'lumotlar ж";
    std::filesystem::create_directories(folder);
    const std::pair<std::string, std::string> cases[] = {
        {"https://example.com/help?lang=uz#top", "https://example.com/help?lang=uz#top"},
        // GIO hands a local folder to the handler as its path.
        {folder.string(), folder.string()},
    };
    for (const auto& [target, received] : cases) {
        SCOPED_TRACE(target);
        auto opened = open_with_default_handler(target);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(handed_to_handler(), received);
    }
}

TEST(OpenWithDefaultHandler, ReportsTheLauncherErrorText) {
    auto opened = open_with_default_handler("x-diraz-nobody-handles-this:thing");
    ASSERT_FALSE(opened);
    EXPECT_FALSE(opened.error().empty());
}

} // namespace
} // namespace diraz::desktop
