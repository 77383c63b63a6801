#pragma once

// What a power cut leaves is what reached the device, in the order it got there; a
// test cannot cut the power, but it can see the calls that decide it. Every fsync and
// rename of a test program linked with sync_trace.cpp passes through it on its way to
// the C library, and while a SyncTrace lives each one is noted.

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace diraz::test_support {

struct SyncStep {
    // "fsync" with the path of the file or folder flushed, "rename" with the path
    // renamed onto.
    std::string call;
    std::filesystem::path path;

    bool operator==(const SyncStep&) const = default;
};

void PrintTo(const SyncStep& step, std::ostream* out);

class SyncTrace {
  public:
    SyncTrace();
    ~SyncTrace();
    SyncTrace(const SyncTrace&) = delete;
    SyncTrace& operator=(const SyncTrace&) = delete;

    std::vector<SyncStep> steps() const;
};

} // namespace diraz::test_support
