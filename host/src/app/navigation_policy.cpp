/*
 * Decides which loads the web view may make: new-window requests are always refused, and other
 * loads only when the address parses with scheme diraz in any case, host exactly app, and no user
 * info or port.
 */
#include "app/navigation_policy.h"

#include <glib.h>

#include <string>

namespace diraz::app {

bool is_application_uri(std::string_view uri) {
    // GUri wants a C string; an address with an embedded NUL is not an address.
    const std::string text(uri);
    if (text.find('\0') != std::string::npos)
        return false;
    g_autoptr(GUri) parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed)
        return false;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    return scheme && g_ascii_strcasecmp(scheme, "diraz") == 0 && host && g_strcmp0(host, "app") == 0 &&
           g_uri_get_userinfo(parsed) == nullptr && g_uri_get_port(parsed) == -1;
}

NavigationVerdict decide_navigation(NavigationKind kind, std::string_view uri) {
    if (kind == NavigationKind::NewWindow)
        return NavigationVerdict::Refuse;
    return is_application_uri(uri) ? NavigationVerdict::Allow : NavigationVerdict::Refuse;
}

} // namespace diraz::app
