#pragma once

#include "util/result.h"

#include <filesystem>
#include <string_view>

namespace diraz::store {

// The temporary file that stands in for the target while it is written: the
// target's last extension replaced by "<pid>.tmp" ("diraz-library.1234.tmp").
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// New bytes for a file, written in full and flushed to the storage device in a
// temporary file next to the target, waiting to replace it. Until commit() the
// target is untouched; a staged file that is dropped uncommitted is deleted.
class StagedFile {
  public:
    static Result<StagedFile> create(const std::filesystem::path& target, std::string_view bytes);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    // Renames the temporary file over the target in one step, so a reader sees
    // either the old complete file or the new one. On failure the temporary
    // file is deleted.
    Result<void> commit() &&;

  private:
    StagedFile(std::filesystem::path target, std::filesystem::path temporary);

    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    bool m_pending = true;
};

// Replaces the target with the bytes: temporary file (created 0600 or emptied
// when left over from an earlier failure), full write, file sync, rename.
// Errors are the operating system's texts.
Result<void> atomic_write(const std::filesystem::path& target, std::string_view bytes);

} // namespace diraz::store
