#pragma once

namespace diraz::relay::codes {

// The failure strings of the relay commands, exactly as the UI layer knows them.
inline constexpr const char* bad_url = "bad_url";
inline constexpr const char* insecure_url = "insecure_url";
inline constexpr const char* bad_method = "bad_method";
inline constexpr const char* timeout = "timeout";
inline constexpr const char* network = "network";
inline constexpr const char* media_unavailable = "media_unavailable";
inline constexpr const char* media_too_large = "media_too_large";

} // namespace diraz::relay::codes
