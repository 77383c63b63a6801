#pragma once

// One running copy per data folder. Two copies on the same folder would each write
// the whole library from their own copy of it, so the later save would undo the
// other's work. The first copy holds a lock on a file in the folder for its whole
// run and listens for later launches; a later launch asks it to bring its window
// forward and ends.

#include "util/result.h"
#include "util/unique_fd.h"

#include <glib.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>

namespace diraz::app {

inline constexpr const char* instance_lock_name = "diraz.lock";

// The abstract socket name of the copies of `user` on `data_dir`. Anyone on the
// computer can bind an abstract name, so the name only says where to look: each side
// also checks that the other is a process of `user` (peer_is_user).
std::string instance_socket_name(const std::filesystem::path& data_dir, uid_t user);

// Whether the process at the other end of a connected local socket runs as `user`,
// by the credentials the kernel recorded when it connected or listened.
bool peer_is_user(int socket, uid_t user);

class SingleInstance {
  public:
    enum class Role { First, Later };

    // Takes the data folder's lock. Fails only when the lock file cannot be opened;
    // the caller then runs without the guarantee rather than not at all. `user` is
    // the user whose copies this one answers and believes: the process's own outside
    // tests.
    static Result<std::unique_ptr<SingleInstance>> acquire(const std::filesystem::path& data_dir);
    static Result<std::unique_ptr<SingleInstance>> acquire(const std::filesystem::path& data_dir, uid_t user);
    ~SingleInstance();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return m_role; }

    // First copy: listens on the main loop for later launches of the same user and
    // runs `present` for each one. A connection is read as its bytes arrive, so one
    // that says nothing never holds up the window.
    void listen(std::function<void()> present);

    // Later copy: asks the first copy to bring its window forward, waiting at most
    // `timeout_ms` for it to confirm. Returns whether it confirmed; a listener of
    // another user is never asked, nor believed.
    bool ask_first_to_present(int timeout_ms) const;

    // Later copy whose first copy did not answer (it is closing): waits at most
    // `timeout_ms` for the lock to come free, and becomes the first copy when it does.
    bool wait_to_become_first(int timeout_ms);

  private:
    struct Asking;

    SingleInstance(Role role, int lock, uid_t user, std::string address);
    static gboolean on_incoming(gint fd, GIOCondition, gpointer self);
    static gboolean on_readable(gint fd, GIOCondition, gpointer asking);
    static gboolean on_silent_too_long(gpointer asking);
    void drop(Asking* asking);

    Role m_role;
    UniqueFd m_lock;
    uid_t m_user;
    // The abstract socket name shared by the copies of one user on one folder.
    std::string m_address;
    int m_listener = -1;
    guint m_watch = 0;
    std::function<void()> m_present;
    // Connections accepted and not yet answered, oldest first.
    std::list<std::unique_ptr<Asking>> m_asking;
};

} // namespace diraz::app
