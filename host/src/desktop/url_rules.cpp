#include "desktop/url_rules.h"

#include <glib.h>

namespace diraz::desktop {

Result<std::string> normalised_https_url(std::string_view url) {
    std::string text(url);
    if (text.find('\0') != std::string::npos)
        return make_error("bad_url");
    // Percent-encoded bytes are kept as they came, so the browser receives the
    // address the page meant rather than a decoded and re-encoded copy.
    g_autoptr(GUri) uri = g_uri_parse(
        text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), nullptr);
    if (!uri)
        return make_error("bad_url");
    // GLib lower-cases the scheme while parsing.
    if (g_strcmp0(g_uri_get_scheme(uri), "https") != 0)
        return make_error("bad_url");
    // An https address without a host names nothing a browser could open; the
    // HTTP rules require recipients to reject it, and GLib leaves that to us.
    const gchar* host = g_uri_get_host(uri);
    if (!host || !*host)
        return make_error("bad_url");
    g_autofree gchar* normalised = g_uri_to_string(uri);
    return std::string(normalised);
}

} // namespace diraz::desktop
