#pragma once

#include "clock.h"
#include "store.h"
#include "test_source.h"

#include <filesystem>
#include <string>
#include <vector>

// Importing a test's source folder into the centre: checked and compiled first,
// then its media copied into the test store and the package recorded as the
// test's next version, or nothing stored at all.
namespace diraz::centre {

struct ImportOutcome {
    // Faults of the source, each with its file and line; nothing was stored.
    std::vector<SourceError> errors;
    // A failure of the centre itself (disk, database); nothing was stored.
    std::string failure;
    std::string id;
    std::string title;
    long long version = 0;

    bool imported() const { return errors.empty() && failure.empty(); }
};

// test_store: the centre's test store (test_store_dir of the state folder).
ImportOutcome import_test(Store& store, const std::filesystem::path& test_store,
                          const std::filesystem::path& folder, Millis now);

// The same from the folder packed as a zip file (its files at the top or in one
// folder). The archive is unpacked entry by entry through a small buffer into a
// scratch folder of the test store, which is removed afterwards; an entry with a
// folder path, a name the centre would not serve, or sizes beyond the limits is
// a fault of the archive ("archive.zip", line 0) and nothing is stored.
ImportOutcome import_test_zip(Store& store, const std::filesystem::path& test_store,
                              const std::filesystem::path& archive, Millis now);

} // namespace diraz::centre
