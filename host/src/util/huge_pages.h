#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace diraz {

// A large buffer that is filled once from start to end (a download, a request body)
// is faulted in a page at a time, and every fault traps into the kernel, which on a
// virtual machine costs more than copying the page. Asking for huge pages on the whole
// 2 MiB extents inside it makes a 64 MiB buffer take 32 faults instead of 16,384. It
// is advice: where the system has no huge pages to give, nothing changes.
inline void advise_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t extent = 2u << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + extent - 1) & ~(extent - 1);
    const std::uintptr_t end = (start + size) & ~(extent - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace diraz
