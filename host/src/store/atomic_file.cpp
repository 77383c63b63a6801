#include "store/atomic_file.h"

#include "store/os_error.h"
#include "util/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace diraz::store {

namespace fs = std::filesystem;

namespace {

int fsync_retrying(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace

fs::path temporary_path_for(const fs::path& target) {
    fs::path temporary = target;
    temporary.replace_extension(std::to_string(::getpid()) + ".tmp");
    return temporary;
}

StagedFile::StagedFile(fs::path target, fs::path temporary)
    : m_target(std::move(target)), m_temporary(std::move(temporary)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_target(std::move(other.m_target)), m_temporary(std::move(other.m_temporary)),
      m_pending(std::exchange(other.m_pending, false)) {}

StagedFile::~StagedFile() {
    if (m_pending)
        ::unlink(m_temporary.c_str());
}

Result<StagedFile> StagedFile::create(const fs::path& target, std::string_view bytes) {
    if (fs::path parent = target.parent_path(); !parent.empty()) {
        std::error_code error;
        fs::create_directories(parent, error);
        if (error)
            return make_error(os_error_text(error.value()));
    }

    fs::path temporary = temporary_path_for(target);
    // A temporary file left by an earlier failed write is emptied and reused.
    UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.valid())
        return make_error(os_error_text(errno));
    // From here on the temporary file is ours: any failure deletes it, which
    // also gives back the space a partial write took on a full disk.
    StagedFile staged(target, std::move(temporary));

    if (int error = write_all(file.get(), bytes))
        return make_error(os_error_text(error));
    if (int error = fsync_retrying(file.get()))
        return make_error(os_error_text(error));
    if (int error = file.close_checked())
        return make_error(os_error_text(error));
    return staged;
}

Result<void> StagedFile::commit() && {
    m_pending = false;
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        int error = errno;
        ::unlink(m_temporary.c_str());
        return make_error(os_error_text(error));
    }
    return {};
}

Result<void> atomic_write(const fs::path& target, std::string_view bytes) {
    auto staged = StagedFile::create(target, bytes);
    if (!staged)
        return std::move(staged).take_error();
    return std::move(*staged).commit();
}

} // namespace diraz::store
