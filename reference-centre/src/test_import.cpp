#include "test_import.h"

#include "centre.h"
#include "security.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>

namespace diraz::centre {

namespace {

// Flushes a file or folder to the disk, so that a version recorded in the
// database never names media that a power cut could take back.
bool sync_path(const std::filesystem::path& path) {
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
    const std::filesystem::path incoming = test_store / (".incoming-" + to_hex(random_bytes(8)));
    std::filesystem::create_directory(incoming, failed);
    if (failed) {
        outcome.failure = "cannot write the test store " + test_store.string() + ": " + failed.message();
        return outcome;
    }
    std::set<std::string> copied;
    for (const MediaReference& media : test.media) {
        if (!copied.insert(media.name).second)
            continue;
        std::filesystem::copy_file(folder / media.name, incoming / media.name, failed);
        if (failed || !sync_path(incoming / media.name)) {
            outcome.failure = "cannot copy " + media.name + " into the test store: " + failed.message();
            std::filesystem::remove_all(incoming, failed);
            return outcome;
        }
    }
    std::filesystem::path placed;
    TestVersion record{test.id, 0, outcome.title, test.package.value("variant", ""), now};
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
            placed = target;
            sync_path(target.parent_path());
            return {};
        });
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

} // namespace diraz::centre
