#include "app/single_instance.h"

#include "support/scratch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace diraz::app {
namespace {

using Role = SingleInstance::Role;

std::unique_ptr<SingleInstance> take(const std::filesystem::path& dir) {
    auto instance = SingleInstance::acquire(dir);
    EXPECT_TRUE(instance.ok()) << (instance.ok() ? "" : instance.error());
    return instance.ok() ? std::move(*instance) : nullptr;
}

TEST(SingleInstance, OneCopyPerDataFolderAndALaterLaunchBringsTheFirstForward) {
    test_support::TempDir one, other;
    auto first = take(one.path());
    auto later = take(one.path());
    auto elsewhere = take(other.path());
    ASSERT_TRUE(first && later && elsewhere);
    EXPECT_EQ(first->role(), Role::First);
    EXPECT_EQ(later->role(), Role::Later);
    EXPECT_EQ(elsewhere->role(), Role::First);

    std::atomic<int> presented = 0;
    first->listen([&] { ++presented; });
    auto asked = std::async(std::launch::async, [&] { return later->ask_first_to_present(5000); });
    while (asked.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(asked.get());
    EXPECT_EQ(presented.load(), 1);

    // Nobody listens on the other folder's behalf.
    auto later_elsewhere = take(other.path());
    ASSERT_TRUE(later_elsewhere);
    EXPECT_FALSE(later_elsewhere->ask_first_to_present(200));
}

TEST(SingleInstance, ALaunchWhileTheFirstCopyClosesOpensOnceItHasGone) {
    test_support::TempDir dir;
    auto first = take(dir.path());
    auto later = take(dir.path());
    ASSERT_TRUE(first && later);
    EXPECT_FALSE(later->wait_to_become_first(100));
    EXPECT_EQ(later->role(), Role::Later);
    first.reset();
    EXPECT_TRUE(later->wait_to_become_first(1000));
    EXPECT_EQ(later->role(), Role::First);
    EXPECT_EQ(take(dir.path())->role(), Role::Later);
}

} // namespace
} // namespace diraz::app
