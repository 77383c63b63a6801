/*
 * Serves the bundled files: find_asset looks a path up in a table built into the executable, and
 * load_asset returns that entry's bytes from one embedded blob, either as they are or decompressed
 * with zstd.
 */
#include "app/assets.h"

#include <zstd.h>

#include <algorithm>
#include <array>

#include "csp_hashes.inc"

extern "C" const unsigned char diraz_assets_blob[];

namespace diraz::app {

namespace {

constexpr Asset table[] = {
#include "assets_index.inc"
};

} // namespace

std::optional<Asset> find_asset(std::string_view path) {
    // A linear search over the table; the first entry whose path matches exactly is returned.
    const auto it =
        std::find_if(std::begin(table), std::end(table), [&](const Asset& a) { return a.path == path; });
    if (it == std::end(table))
        return std::nullopt;
    return *it;
}

GBytes* load_asset(const Asset& asset) {
    // A file stored as it is needs no copy: its bytes live as long as the executable.
    if (asset.packed_size == asset.size)
        return g_bytes_new_static(diraz_assets_blob + asset.offset, asset.size);
    // At least one byte, so a zero-size file still gets a real buffer to hand over.
    void* buffer = g_malloc(asset.size ? asset.size : 1);
    const std::size_t size =
        ZSTD_decompress(buffer, asset.size, diraz_assets_blob + asset.offset, asset.packed_size);
    // A decompressed size other than the table's counts as a failure, just like a zstd error.
    if (ZSTD_isError(size) || size != asset.size) {
        g_free(buffer);
        return nullptr;
    }
    return g_bytes_new_take(buffer, size);
}

std::string_view inline_script_hashes() {
    return DIRAZ_INLINE_SCRIPT_HASHES;
}

} // namespace diraz::app
