#pragma once

// One running copy per data folder. Two copies on the same folder would each write
// the whole library from their own copy of it, so the later save would undo the
// other's work. The first copy holds a lock on a file in the folder for its whole
// run and listens for later launches; a later launch asks it to bring its window
// forward and ends.

#include "util/result.h"
#include "util/unique_fd.h"

#include <glib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace diraz::app {

inline constexpr const char* instance_lock_name = "diraz.lock";

class SingleInstance {
  public:
    enum class Role { First, Later };

    // Takes the data folder's lock. Fails only when the lock file cannot be opened;
    // the caller then runs without the guarantee rather than not at all.
    static Result<std::unique_ptr<SingleInstance>> acquire(const std::filesystem::path& data_dir);
    ~SingleInstance();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return m_role; }

    // First copy: listens on the main loop for later launches of the same user and
    // runs `present` for each one.
    void listen(std::function<void()> present);

    // Later copy: asks the first copy to bring its window forward, waiting at most
    // `timeout_ms` for it to confirm. Returns whether it confirmed.
    bool ask_first_to_present(int timeout_ms) const;

    // Later copy whose first copy did not answer (it is closing): waits at most
    // `timeout_ms` for the lock to come free, and becomes the first copy when it does.
    bool wait_to_become_first(int timeout_ms);

  private:
    SingleInstance(Role role, int lock, std::string address);
    static gboolean on_incoming(gint fd, GIOCondition, gpointer self);

    Role m_role;
    UniqueFd m_lock;
    // The abstract socket name shared by the copies of one user on one folder.
    std::string m_address;
    int m_listener = -1;
    guint m_watch = 0;
    std::function<void()> m_present;
};

} // namespace diraz::app
