#include "app/single_instance.h"

#include "store/os_error.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace diraz::app {

namespace {

constexpr std::string_view present_request = "present\n";
constexpr std::string_view present_reply = "ok\n";

// Connections of the user's own launches waiting for their request: at most this
// many, the oldest dropped first, each for at most `asking_ms`.
constexpr std::size_t max_asking = 16;
constexpr guint asking_ms = 3000;

socklen_t fill_address(sockaddr_un& address, const std::string& name) {
    address = {};
    address.sun_family = AF_UNIX;
    // The leading NUL puts the name in the abstract namespace.
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool wait_for(int fd, short events, int timeout_ms) {
    pollfd entry{fd, events, 0};
    int ready = 0;
    do {
        ready = poll(&entry, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

} // namespace

// An abstract socket (no file in the folder, gone with the process) named after the
// user and the folder, so that copies on other folders never meet.
std::string instance_socket_name(const std::filesystem::path& data_dir, uid_t user) {
    g_autofree gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, data_dir.c_str(), -1);
    return "corvantel-diraz/" + std::to_string(user) + "/" + std::string(digest).substr(0, 32);
}

bool peer_is_user(int socket, uid_t user) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           size == sizeof credentials && credentials.uid == user;
}

// A later launch's connection, read as its bytes arrive.
struct SingleInstance::Asking {
    SingleInstance* owner;
    UniqueFd peer;
    guint watch = 0;
    guint timer = 0;
    std::string received;
};

SingleInstance::SingleInstance(Role role, int lock, uid_t user, std::string address)
    : m_role(role), m_lock(lock), m_user(user), m_address(std::move(address)) {}

SingleInstance::~SingleInstance() {
    while (!m_asking.empty())
        drop(m_asking.front().get());
    if (m_watch != 0)
        g_source_remove(m_watch);
    if (m_listener >= 0)
        close(m_listener);
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const std::filesystem::path& data_dir) {
    return acquire(data_dir, getuid());
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const std::filesystem::path& data_dir,
                                                                uid_t user) {
    const std::filesystem::path path = data_dir / instance_lock_name;
    UniqueFd lock(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid())
        return make_error(store::os_error_text(errno));
    int locked = 0;
    do {
        locked = flock(lock.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno != EWOULDBLOCK)
        return make_error(store::os_error_text(errno));
    const Role role = locked == 0 ? Role::First : Role::Later;
    // The lock lasts as long as the descriptor: the object keeps it for the run.
    const int kept = dup(lock.get());
    if (kept < 0)
        return make_error(store::os_error_text(errno));
    fcntl(kept, F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<SingleInstance>(
        new SingleInstance(role, kept, user, instance_socket_name(data_dir, user)));
}

bool SingleInstance::wait_to_become_first(int timeout_ms) {
    const gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    for (;;) {
        if (flock(m_lock.get(), LOCK_EX | LOCK_NB) == 0) {
            m_role = Role::First;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (g_get_monotonic_time() >= deadline)
            return false;
        g_usleep(50'000);
    }
}

void SingleInstance::listen(std::function<void()> present) {
    if (m_role != Role::First || m_listener >= 0)
        return;
    m_present = std::move(present);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    sockaddr_un address;
    const socklen_t length = fill_address(address, m_address);
    // Without the socket the folder is still locked; later launches then end
    // without bringing the window forward. The name is taken when another process,
    // of this user or not, holds it.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) {
        g_warning("later launches cannot reach this window: %s", g_strerror(errno));
        close(fd);
        return;
    }
    m_listener = fd;
    m_watch = g_unix_fd_add(fd, G_IO_IN, &SingleInstance::on_incoming, this);
}

gboolean SingleInstance::on_incoming(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<SingleInstance*>(data);
    for (;;) {
        UniqueFd peer(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!peer.valid())
            return G_SOURCE_CONTINUE;
        // Anyone on the computer can reach an abstract socket: only the same user's
        // launches are listened to.
        if (!peer_is_user(peer.get(), self->m_user))
            continue;
        if (self->m_asking.size() >= max_asking)
            self->drop(self->m_asking.front().get());
        auto asking = std::make_unique<Asking>(Asking{self, std::move(peer)});
        asking->watch =
            g_unix_fd_add(asking->peer.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                          &SingleInstance::on_readable, asking.get());
        asking->timer = g_timeout_add(asking_ms, &SingleInstance::on_silent_too_long, asking.get());
        self->m_asking.push_back(std::move(asking));
    }
}

gboolean SingleInstance::on_readable(gint fd, GIOCondition, gpointer data) {
    auto* asking = static_cast<Asking*>(data);
    SingleInstance* self = asking->owner;
    char buffer[16];
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return G_SOURCE_CONTINUE;
    if (got > 0)
        asking->received.append(buffer, static_cast<std::size_t>(got));
    if (got > 0 && present_request.starts_with(asking->received)) {
        if (asking->received.size() < present_request.size())
            return G_SOURCE_CONTINUE;
        if (self->m_present)
            self->m_present();
        send(fd, present_reply.data(), present_reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // Answered, closed, failed or not a request: the connection is done.
    self->drop(asking);
    return G_SOURCE_REMOVE;
}

gboolean SingleInstance::on_silent_too_long(gpointer data) {
    auto* asking = static_cast<Asking*>(data);
    asking->timer = 0;
    asking->owner->drop(asking);
    return G_SOURCE_REMOVE;
}

void SingleInstance::drop(Asking* asking) {
    if (asking->watch != 0)
        g_source_remove(asking->watch);
    if (asking->timer != 0)
        g_source_remove(asking->timer);
    m_asking.remove_if([asking](const std::unique_ptr<Asking>& held) { return held.get() == asking; });
}

bool SingleInstance::ask_first_to_present(int timeout_ms) const {
    sockaddr_un address;
    const socklen_t length = fill_address(address, m_address);
    // The first copy may still be starting: it takes the lock before it listens.
    const gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    int connected = -1;
    for (;;) {
        connected = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connected < 0)
            return false;
        if (connect(connected, reinterpret_cast<sockaddr*>(&address), length) == 0)
            break;
        close(connected);
        if (g_get_monotonic_time() >= deadline)
            return false;
        g_usleep(50'000);
    }
    UniqueFd fd(connected);
    // Whoever holds the name is only believed when it is a process of the same user.
    if (!peer_is_user(fd.get(), m_user))
        return false;
    if (send(fd.get(), present_request.data(), present_request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(present_request.size()))
        return false;
    const int left_ms = static_cast<int>(std::max<gint64>(0, (deadline - g_get_monotonic_time()) / 1000));
    char buffer[8] = {};
    if (!wait_for(fd.get(), POLLIN, left_ms))
        return false;
    const ssize_t got = recv(fd.get(), buffer, sizeof buffer, 0);
    return got > 0 && std::string_view(buffer, static_cast<std::size_t>(got)) == present_reply;
}

} // namespace diraz::app
