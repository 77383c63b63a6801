#pragma once

#include <glib.h>

#include <optional>
#include <string_view>

namespace diraz::app {

// One file of the UI, compressed inside the executable.
struct Asset {
    std::string_view path;
    std::size_t offset;
    std::size_t packed_size;
    std::size_t size;
    std::string_view content_type;
};

// Looks a request path up in the asset table; only exact keys are served.
std::optional<Asset> find_asset(std::string_view path);

// The asset's bytes, decompressed; null when the packed data is damaged.
GBytes* load_asset(const Asset&);

// The hashes of the entry page's inline scripts, as CSP sources.
std::string_view inline_script_hashes();

} // namespace diraz::app
