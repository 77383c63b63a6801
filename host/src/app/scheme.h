#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace diraz::app {

class Application;

inline constexpr const char* scheme_name = "diraz";
inline constexpr const char* app_origin = "diraz://app";
inline constexpr const char* command_prefix = "/ipc/";

// The page's Content-Security-Policy, with the inline-script hashes of index.html.
std::string content_security_policy();

// Serves the asset table and carries commands under the application's own scheme.
void register_scheme(WebKitWebContext*, Application&);

} // namespace diraz::app
