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

namespace diraz::app {

namespace {

constexpr std::string_view present_request = "present\n";
constexpr std::string_view present_reply = "ok\n";

// An abstract socket (no file in the folder, gone with the process) named after the
// user and the folder, so that copies on other folders never meet.
std::string socket_address(const std::filesystem::path& data_dir) {
    g_autofree gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, data_dir.c_str(), -1);
    return "corvantel-diraz/" + std::to_string(getuid()) + "/" + std::string(digest).substr(0, 32);
}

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

SingleInstance::SingleInstance(Role role, int lock, std::string address)
    : m_role(role), m_lock(lock), m_address(std::move(address)) {}

SingleInstance::~SingleInstance() {
    if (m_watch != 0)
        g_source_remove(m_watch);
    if (m_listener >= 0)
        close(m_listener);
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const std::filesystem::path& data_dir) {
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
    return std::unique_ptr<SingleInstance>(new SingleInstance(role, kept, socket_address(data_dir)));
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
    // without bringing the window forward.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) {
        close(fd);
        return;
    }
    m_listener = fd;
    m_watch = g_unix_fd_add(fd, G_IO_IN, &SingleInstance::on_incoming, this);
}

gboolean SingleInstance::on_incoming(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<SingleInstance*>(data);
    UniqueFd peer(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer.valid())
        return G_SOURCE_CONTINUE;
    // Anyone on the computer can reach an abstract socket: only the same user's
    // launches are listened to.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.uid != getuid())
        return G_SOURCE_CONTINUE;
    char buffer[16] = {};
    if (!wait_for(peer.get(), POLLIN, 500))
        return G_SOURCE_CONTINUE;
    const ssize_t got = recv(peer.get(), buffer, sizeof buffer, 0);
    if (got <= 0 || std::string_view(buffer, static_cast<std::size_t>(got)) != present_request)
        return G_SOURCE_CONTINUE;
    if (self->m_present)
        self->m_present();
    send(peer.get(), present_reply.data(), present_reply.size(), MSG_NOSIGNAL);
    return G_SOURCE_CONTINUE;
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
