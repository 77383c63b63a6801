#include "store/atomic_file.h"

#include "store/os_error.h"
#include "util/unique_fd.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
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

fs::path folder_of(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

// Flushes the folder's entries (a rename into it among them) to the device. A file
// system that cannot flush a folder says EINVAL; it has nothing more to do.
int sync_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return errno;
    const int error = fsync_retrying(fd.get());
    return error == EINVAL ? 0 : error;
}

// Moves the temporary file onto the target without replacing a file that is there.
// Some file systems (network shares, FAT sticks) refuse the no-replace rename; there
// the target is checked first, which leaves only a moment in which a file created by
// someone else could be replaced.
int rename_without_replacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    std::error_code error;
    if (fs::exists(fs::symlink_status(to, error)))
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Opens the temporary file for `target` as `staging` says, setting `temporary` to its name.
UniqueFd open_temporary(const fs::path& target, Staging staging, fs::path& temporary) {
    if (staging == Staging::Private) {
        temporary = temporary_path_for(target);
        // A temporary file left by an earlier failed write is emptied and reused.
        return UniqueFd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    }
    // A unique name created exclusively, so the temporary file can never be a file of
    // the student's; hidden, so a file manager does not show it.
    std::string name = (folder_of(target) / ("." + target.filename().string() + ".XXXXXX")).string();
    UniqueFd fd(g_mkstemp_full(name.data(), O_WRONLY | O_CLOEXEC, 0666));
    temporary = name;
    return fd;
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

Result<StagedFile> StagedFile::create(const fs::path& target, std::string_view bytes, Staging staging) {
    if (fs::path parent = target.parent_path(); staging == Staging::Private && !parent.empty()) {
        std::error_code error;
        fs::create_directories(parent, error);
        if (error)
            return make_error(os_error_text(error.value()));
    }

    fs::path temporary;
    UniqueFd file = open_temporary(target, staging, temporary);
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
    if (int error = sync_folder(folder_of(m_target)))
        return make_error(os_error_text(error));
    return {};
}

Result<Placed> StagedFile::commit_unless_exists() && {
    m_pending = false;
    if (int error = rename_without_replacing(m_temporary, m_target)) {
        ::unlink(m_temporary.c_str());
        if (error == EEXIST)
            return Placed::TargetExists;
        return make_error(os_error_text(error));
    }
    if (int error = sync_folder(folder_of(m_target)))
        return make_error(os_error_text(error));
    return Placed::Done;
}

Result<void> atomic_write(const fs::path& target, std::string_view bytes) {
    auto staged = StagedFile::create(target, bytes);
    if (!staged)
        return std::move(staged).take_error();
    return std::move(*staged).commit();
}

} // namespace diraz::store
