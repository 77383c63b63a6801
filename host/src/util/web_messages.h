#pragma once

// The messages between the host (host/src/app/scheme.cpp) and the application's module
// in the web process (host/src/webext/extension.cpp). The host sends `bytes` with a
// large reply's token and size (`bytes_parameters`) and a memory file holding it; the
// module answers `bytes_kept` once the bytes are in the page, or `bytes_failed`, and the
// host then sends the reply the ordinary way.

namespace diraz::web_messages {

inline constexpr const char* bytes = "diraz.bytes";
inline constexpr const char* bytes_parameters = "(st)";
inline constexpr const char* bytes_kept = "diraz.bytes.kept";
inline constexpr const char* bytes_failed = "diraz.bytes.failed";

} // namespace diraz::web_messages
