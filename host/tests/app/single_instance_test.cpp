#include "app/single_instance.h"

#include "support/scratch.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace diraz::app {
namespace {

using Role = SingleInstance::Role;

std::unique_ptr<SingleInstance> take(const std::filesystem::path& dir, uid_t user = getuid()) {
    auto instance = SingleInstance::acquire(dir, user);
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

// A user this process does not run as: copies made for that user see this process
// as a stranger, both when it listens and when it asks.
uid_t another_user() {
    return getuid() + 1;
}

socklen_t abstract_address(sockaddr_un& address, const std::string& name) {
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

UniqueFd connect_to(const std::string& name) {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address;
    const socklen_t length = abstract_address(address, name);
    EXPECT_EQ(connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length), 0) << g_strerror(errno);
    return fd;
}

// Runs the main loop, as the window would, until `work` is done.
template <typename T> T serve_until(std::future<T>& work) {
    while (work.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        g_main_context_iteration(nullptr, FALSE);
    return work.get();
}

// A listener that took the name first and answers every request "ok", as one of
// another user could: it is run by this process, so it is a stranger to the copies of
// `another_user()` and the rightful first copy to this user's.
TEST(SingleInstance, OnlyAListenerOfTheSameUserIsBelieved) {
    for (const auto& [user, believed] : {std::pair{getuid(), true}, std::pair{another_user(), false}}) {
        SCOPED_TRACE(believed ? "the same user" : "another user");
        test_support::TempDir dir;
        auto first = take(dir.path(), user);
        auto later = take(dir.path(), user);
        ASSERT_TRUE(first && later);
        ASSERT_EQ(later->role(), Role::Later);

        UniqueFd squatter(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address;
        const socklen_t length = abstract_address(address, instance_socket_name(dir.path(), user));
        ASSERT_EQ(bind(squatter.get(), reinterpret_cast<sockaddr*>(&address), length), 0)
            << g_strerror(errno);
        ASSERT_EQ(::listen(squatter.get(), 1), 0);
        std::atomic<bool> reached = false;
        std::thread answer([&] {
            UniqueFd peer(accept4(squatter.get(), nullptr, nullptr, SOCK_CLOEXEC));
            reached = peer.valid();
            char request[16];
            (void)recv(peer.get(), request, sizeof request, 0);
            (void)send(peer.get(), "ok\n", 3, MSG_NOSIGNAL);
        });
        EXPECT_EQ(later->ask_first_to_present(2000), believed);
        answer.join();
        EXPECT_TRUE(reached) << "the later copy found the listener";
    }
}

TEST(SingleInstance, TheFirstCopyListensToNoOtherUser) {
    test_support::TempDir dir;
    auto first = take(dir.path(), another_user());
    ASSERT_TRUE(first);
    std::atomic<int> presented = 0;
    first->listen([&] { ++presented; });

    UniqueFd stranger = connect_to(instance_socket_name(dir.path(), another_user()));
    ASSERT_EQ(send(stranger.get(), "present\n", 8, MSG_NOSIGNAL), 8);
    auto reply = std::async(std::launch::async, [&] {
        char buffer[8];
        return recv(stranger.get(), buffer, sizeof buffer, 0);
    });
    // Closed with the request unread, the connection ends with a reset or an end.
    EXPECT_LE(serve_until(reply), 0) << "the connection is closed unanswered";
    EXPECT_EQ(presented.load(), 0);
}

// Before, the window waited up to half a second for each connection's request, so a
// few silent ones held it up longer than a later launch waits for its answer.
TEST(SingleInstance, SilentConnectionsNeitherHoldUpTheWindowNorKeepALaterLaunchOut) {
    test_support::TempDir dir;
    auto first = take(dir.path());
    auto later = take(dir.path());
    ASSERT_TRUE(first && later);
    std::atomic<int> presented = 0;
    first->listen([&] { ++presented; });

    // As many as the listener's backlog holds, all waiting when the window next runs,
    // and then a launch that asks: it is answered within its wait however long the
    // silent ones stay.
    std::vector<UniqueFd> silent;
    for (int i = 0; i < 8; ++i)
        silent.push_back(connect_to(instance_socket_name(dir.path(), getuid())));
    auto asked = std::async(std::launch::async, [&] { return later->ask_first_to_present(2000); });
    EXPECT_TRUE(serve_until(asked));
    EXPECT_EQ(presented.load(), 1);
}

} // namespace
} // namespace diraz::app
