#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace diraz::store {

// Owns a file descriptor. close_checked() closes it early and reports the
// error that a deferred write-back may only reveal at close.
class UniqueFd {
  public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

    int close_checked() {
        int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0 ? 0 : errno;
    }

  private:
    int m_fd;
};

} // namespace diraz::store
