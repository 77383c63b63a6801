#pragma once

#include "util/result.h"

#include <filesystem>
#include <string_view>

namespace diraz::store {

// The temporary file that stands in for the target while it is written: the
// target's last extension replaced by "<pid>.tmp" ("diraz-library.1234.tmp").
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Where the temporary file of a staged file is made, and how.
enum class Staging {
    // temporary_path_for(target), owner-only, the target's folders made first; one
    // left over from an earlier failure is emptied and reused. For the application's
    // own data folder.
    Private,
    // A new hidden ".<name>.XXXXXX" beside the target, made exclusively with mode 0666
    // less the umask, in a folder that must exist. For a folder of the student's,
    // where no file of theirs may ever be written over.
    Shared,
};

// What commit_unless_exists() did.
enum class Placed { Done, TargetExists };

// New bytes for a file, written in full and flushed to the storage device in a
// temporary file next to the target, waiting to replace it. Until commit() the
// target is untouched; a staged file that is dropped uncommitted is deleted.
//
// A commit renames the temporary file onto the target and then flushes the folder:
// the rename is an entry in the folder, and until the folder reaches the device a
// power cut can bring back the previous file (or none), however well the new bytes
// were flushed.
class StagedFile {
  public:
    static Result<StagedFile> create(const std::filesystem::path& target, std::string_view bytes,
                                     Staging staging = Staging::Private);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    // Renames the temporary file over the target in one step, so a reader sees
    // either the old complete file or the new one. On failure the temporary
    // file is deleted.
    Result<void> commit() &&;

    // As commit(), but a file already at the target is never replaced: the outcome is
    // then TargetExists, and the temporary file is deleted.
    Result<Placed> commit_unless_exists() &&;

  private:
    StagedFile(std::filesystem::path target, std::filesystem::path temporary);

    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    bool m_pending = true;
};

// Replaces the target with the bytes: temporary file (created 0600 or emptied
// when left over from an earlier failure), full write, file sync, rename, folder
// sync. Errors are the operating system's texts.
Result<void> atomic_write(const std::filesystem::path& target, std::string_view bytes);

} // namespace diraz::store
