/*
 * Turns a test's source into a stored version in two steps that leave nothing behind when they
 * fail. import_test compiles the folder and copies each named media file once into a hidden
 * incoming folder of the test store, syncing every copy. It then hands the rename into the
 * version's media folder to the store as a callback of add_test_version, so the move and the
 * database row go together. import_test_zip first unpacks an upload into a hidden scratch folder,
 * within limits on entry count, names and unpacked size, then runs import_test on it and removes
 * the scratch folder either way.
 */
#include "test_import.h"

#include "centre.h"
#include "security.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <memory>

#include <set>

namespace diraz::centre {

namespace {

// Flushes a file or folder to the disk, so that a version recorded in the
// database never names media that a power cut could take back.
bool sync_path(const std::filesystem::path& path) {
    // Opened read-only so that the same call works on a folder, whose fsync is what makes a rename
    // inside it last; false when either the open or the fsync fails.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

ImportOutcome import_test(Store& store, const std::filesystem::path& test_store,
                          const std::filesystem::path& folder, Millis now) {
    ImportOutcome outcome;
    // A source with faults returns here with its errors before anything is written, leaving id,
    // title and version empty.
    CompileResult compiled = compile_test_source(folder);
    if (!compiled.test) {
        outcome.errors = std::move(compiled.errors);
        return outcome;
    }
    const CompiledTest& test = *compiled.test;
    outcome.id = test.id;
    outcome.title = test.package.value("title", "");

    // The media are copied beside the store first and moved into place in one
    // rename inside the database's transaction.
    std::error_code failed;
    std::filesystem::create_directories(test_store, failed);
    // Eight random bytes give a 16-digit hex suffix, so two imports running at once do not share a
    // folder.
    const std::filesystem::path incoming = test_store / (".incoming-" + to_hex(random_bytes(8)));
    // Both calls report into failed, and the second call resets it, so the check below follows
    // whether the incoming folder itself was made.
    std::filesystem::create_directory(incoming, failed);
    if (failed) {
        outcome.failure = "cannot write the test store " + test_store.string() + ": " + failed.message();
        return outcome;
    }
    // A file named by several references, such as one image used on two tasks, is copied once:
    // copy_file refuses a target that already exists.
    std::set<std::string> copied;
    for (const MediaReference& media : test.media) {
        if (!copied.insert(media.name).second)
            continue;
        std::filesystem::copy_file(folder / media.name, incoming / media.name, failed);
        if (failed || !sync_path(incoming / media.name)) {
            outcome.failure = "cannot copy " + media.name + " into the test store: " + failed.message();
            // Dropping the partly filled incoming folder here means a failed copy leaves no trace
            // in the store.
            std::filesystem::remove_all(incoming, failed);
            return outcome;
        }
    }
    std::filesystem::path placed;
    TestVersion record{test.id, 0, outcome.title, test.package.value("variant", ""), now};
    // The record's version field is 0 here; the callback receives the number the new version gets,
    // and that number names its media folder.
    auto version =
        store.add_test_version(record, package_text(test.package), [&](long long number) -> Result<void> {
            const std::filesystem::path target = test_media_dir(test_store, test.id, number);
            std::error_code error;
            std::filesystem::create_directories(target.parent_path(), error);
            // A folder left by an import whose database write failed after the move.
            std::filesystem::remove_all(target, error);
            std::filesystem::rename(incoming, target, error);
            if (error)
                return make_error("cannot move the media into " + target.string() + ": " + error.message());
            // Set only after a successful rename, so the cleanup below removes the version's
            // folder only when the media have reached it.
            placed = target;
            // Syncing the parent makes the rename itself durable; its result does not change the
            // outcome.
            sync_path(target.parent_path());
            return {};
        });
    // After a failed write the media sit in incoming when the rename never ran, or in placed when
    // the database failed after it; both are removed.
    if (!version) {
        outcome.failure = version.error();
        std::filesystem::remove_all(incoming, failed);
        if (!placed.empty())
            std::filesystem::remove_all(placed, failed);
        return outcome;
    }
    outcome.version = *version;
    return outcome;
}

namespace {

// What one archive may hold: a test's text files and media, well beyond a full
// test with long recordings, and nothing that would fill the disk.
constexpr zip_int64_t MAX_ENTRIES = 500;
// Two GiB: 2 × 2^30 = 2,147,483,648 bytes.
constexpr zip_uint64_t MAX_UNPACKED_BYTES = 2ULL << 30;

SourceError archive_fault(const std::string& message) {
    return {"archive.zip", 0, "bad_archive", message};
}

// The name an entry is unpacked under: the file name, when the entry is a file at
// the top of the archive or inside one top-level folder. Folders give "".
std::optional<std::string> entry_name(const std::string& path, std::string& top) {
    // A folder entry such as "mock-1/" fixes top to "mock-1" and unpacks to nothing; a second,
    // different folder is refused.
    if (!path.empty() && path.back() == '/') {
        std::string folder = path.substr(0, path.size() - 1);
        if (!plain_media_name(folder) || (!top.empty() && folder != top))
            return std::nullopt;
        top = folder;
        return "";
    }
    // "test.txt" unpacks as itself and "mock-1/test.txt" as "test.txt", while "a/b/test.txt" is
    // refused, as is a folder other than the first one seen. A name without a slash is not checked
    // here; unpack checks it.
    size_t slash = path.find('/');
    if (slash == std::string::npos)
        return path;
    std::string folder = path.substr(0, slash);
    std::string name = path.substr(slash + 1);
    if (!plain_media_name(folder) || name.find('/') != std::string::npos || (!top.empty() && folder != top))
        return std::nullopt;
    top = folder;
    return name;
}

// Extracts the entries into the folder into, stopping at the first fault; files already written
// stay behind for the caller to remove with the folder.
std::optional<SourceError> unpack(const std::filesystem::path& archive, const std::filesystem::path& into) {
    int failure = 0;
    // zip_discard closes the archive without writing anything back to it; the reason zip_open
    // leaves in failure is not reported.
    std::unique_ptr<zip_t, void (*)(zip_t*)> zip(zip_open(archive.c_str(), ZIP_RDONLY, &failure),
                                                 zip_discard);
    if (!zip)
        return archive_fault("the upload is not a zip file");
    zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    // A count of zero or less and one above 500 are both refused before anything is unpacked.
    if (count <= 0 || count > MAX_ENTRIES)
        return archive_fault("expected from 1 to " + std::to_string(MAX_ENTRIES) + " files in the archive");
    std::string top;
    zip_uint64_t total = 0;
    std::vector<char> buffer(64 * 1024);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_NAME))
            return archive_fault("an entry of the archive cannot be read");
        // top carries the first folder seen across entries, so every later entry must sit in that
        // same folder or at the top.
        auto name = entry_name(stat.name, top);
        if (!name || (!name->empty() && !plain_media_name(*name)))
            return archive_fault("\"" + std::string(stat.name) +
                                 "\": expected the test's files at the top of the archive or in one folder, "
                                 "named with letters, digits, '.', '_' and '-'");
        if (name->empty())
            continue;
        // The scratch folder starts empty, so an existing file means two entries map to one name,
        // as "test.txt" at the top and "mock-1/test.txt" would.
        if (std::filesystem::exists(into / *name))
            return archive_fault("\"" + *name + "\" is in the archive twice");
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(
            zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(index), 0), zip_fclose);
        if (!entry)
            return archive_fault("\"" + *name + "\" cannot be unpacked");
        // A failed open or write leaves the stream failed, which the flush check below reports.
        std::ofstream out(into / *name, std::ios::binary | std::ios::trunc);
        while (true) {
            zip_int64_t read = zip_fread(entry.get(), buffer.data(), buffer.size());
            if (read < 0)
                return archive_fault("\"" + *name + "\" is damaged in the archive");
            if (read == 0)
                break;
            // Counted as unpacked, whatever the entry declares.
            total += static_cast<zip_uint64_t>(read);
            // The total is checked before the chunk is written, so no more than the limit reaches
            // the disk.
            if (total > MAX_UNPACKED_BYTES)
                return archive_fault("the archive unpacks to more than 2 GiB");
            out.write(buffer.data(), read);
        }
        if (!out.flush())
            return archive_fault("\"" + *name + "\" could not be written to the disk");
    }
    return std::nullopt;
}

} // namespace

ImportOutcome import_test_zip(Store& store, const std::filesystem::path& test_store,
                              const std::filesystem::path& archive, Millis now) {
    ImportOutcome outcome;
    std::error_code failed;
    // A fresh scratch folder for each upload, with a random suffix as the incoming folders of
    // import_test have.
    const std::filesystem::path scratch = test_store / (".unpack-" + to_hex(random_bytes(8)));
    std::filesystem::create_directories(scratch, failed);
    if (failed) {
        outcome.failure = "cannot write the test store " + test_store.string() + ": " + failed.message();
        return outcome;
    }
    // An archive fault keeps the empty id and version; otherwise the folder import's outcome
    // replaces this one whole.
    if (auto fault = unpack(archive, scratch))
        outcome.errors.push_back(*fault);
    else
        outcome = import_test(store, test_store, scratch, now);
    // Removed whether the import succeeded or not: by now the media have been copied out into the
    // store.
    std::filesystem::remove_all(scratch, failed);
    return outcome;
}

} // namespace diraz::centre
