#include "relay/address.h"

#include "relay/curl_handles.h"
#include "relay/error_codes.h"

#include <algorithm>

namespace diraz::relay {

namespace {

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return lowered;
}

// Reads one part of a parsed address; a part the address does not have is empty.
std::optional<std::string> url_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(handle, part, &raw, flags) != CURLUE_OK)
        return std::nullopt;
    CurlStringPtr owned(raw);
    return std::string(owned.get());
}

bool is_localhost_name(std::string_view host) {
    return host == "localhost" || (host.size() > 10 && host.ends_with(".localhost"));
}

bool is_loopback_host(std::string_view host) {
    return host == "127.0.0.1" || host == "[::1]" || is_localhost_name(host);
}

} // namespace

Result<Target> check_address(std::string_view url, PathRule rule) {
    CurlUrlPtr handle(curl_url());
    if (!handle)
        return make_error(codes::bad_url);
    // curl wants a C string; an address with an embedded NUL is not an address.
    std::string text(url);
    if (text.find('\0') != std::string::npos)
        return make_error(codes::bad_url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return make_error(codes::bad_url);

    auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
    auto host = url_part(handle.get(), CURLUPART_HOST);
    auto path = url_part(handle.get(), CURLUPART_PATH);
    if (!scheme || !path)
        return make_error(codes::bad_url);

    if (rule == PathRule::CentreApi && path->find("/public/apps/") == std::string::npos)
        return make_error(codes::bad_url);

    std::string lowered_scheme = ascii_lower(*scheme);
    if (lowered_scheme != "https" && lowered_scheme != "http")
        return make_error(codes::bad_url);
    if (!host || host->empty())
        return make_error(codes::bad_url);
    std::string lowered_host = ascii_lower(*host);
    if (lowered_scheme == "http" && !is_loopback_host(lowered_host))
        return make_error(codes::insecure_url);

    Target target;
    target.https = lowered_scheme == "https";
    target.loopback = is_loopback_host(lowered_host);
    if (is_localhost_name(lowered_host)) {
        // The name may resolve to ::1 or not at all, so the connection goes to
        // 127.0.0.1 while the URL keeps the name: the server still sees it in
        // the Host header and TLS still checks the certificate against it.
        if (curl_url_set(handle.get(), CURLUPART_HOST, lowered_host.c_str(), 0) != CURLUE_OK)
            return make_error(codes::bad_url);
        // A port equal to the scheme's default is not written into Host, as
        // HTTP itself omits it.
        auto port = url_part(handle.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
        target.host_header = port ? lowered_host + ":" + *port : lowered_host;
        target.connect_to = lowered_host + "::127.0.0.1:";
    }

    auto normalised = url_part(handle.get(), CURLUPART_URL);
    if (!normalised)
        return make_error(codes::bad_url);
    target.url = std::move(*normalised);
    return target;
}

ProxyUse proxy_use(const Target& target) {
    return target.loopback ? ProxyUse::Never : ProxyUse::Environment;
}

} // namespace diraz::relay
