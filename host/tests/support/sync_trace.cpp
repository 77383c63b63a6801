/*
 * Defines fsync, rename and renameat2 with C linkage so that the test program's calls land here,
 * and each forwards to the next definition found by dlsym with RTLD_NEXT. While a SyncTrace is
 * alive, each call is appended under a mutex to a shared vector that steps() copies out. With none
 * alive, g_steps is null and nothing is kept.
 */
#include "support/sync_trace.h"

#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

#include <mutex>
#include <ostream>

namespace diraz::test_support {
namespace {

std::mutex g_lock;
std::vector<SyncStep>* g_steps = nullptr;

void note(std::string call, std::filesystem::path path) {
    std::lock_guard hold(g_lock);
    if (g_steps)
        g_steps->push_back({std::move(call), std::move(path)});
}

std::filesystem::path path_of(int fd) {
    std::error_code error;
    // Reads the descriptor's link under /proc; when that fails the path noted is empty.
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
}

template <typename Function> Function* real(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

} // namespace

SyncTrace::SyncTrace() {
    std::lock_guard hold(g_lock);
    g_steps = new std::vector<SyncStep>;
}

SyncTrace::~SyncTrace() {
    std::lock_guard hold(g_lock);
    delete g_steps;
    g_steps = nullptr;
}

std::vector<SyncStep> SyncTrace::steps() const {
    std::lock_guard hold(g_lock);
    return *g_steps;
}

// Shown by GoogleTest when a sequence differs.
void PrintTo(const SyncStep& step, std::ostream* out) {
    *out << step.call << ' ' << step.path;
}

} // namespace diraz::test_support

using diraz::test_support::note;

extern "C" int fsync(int fd) {
    // Resolved once, on the first call.
    static auto* const next = diraz::test_support::real<int(int)>("fsync");
    // Noted before the flush, so a failed fsync is recorded too.
    note("fsync", diraz::test_support::path_of(fd));
    return next(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static auto* const next = diraz::test_support::real<int(const char*, const char*)>("rename");
    // Only a rename that succeeded is noted, under its destination path.
    const int result = next(from, to);
    if (result == 0)
        note("rename", to);
    return result;
}

// Noted as rename as well, with to as given, not joined to the folder of to_dir.
extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) noexcept {
    static auto* const next =
        diraz::test_support::real<int(int, const char*, int, const char*, unsigned)>("renameat2");
    const int result = next(from_dir, from, to_dir, to, flags);
    if (result == 0)
        note("rename", to);
    return result;
}
