#pragma once

#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace diraz::relay {

// Whether an address must name a centre API path. Centre calls must; media
// downloads come from the centre's media table and may live anywhere.
enum class PathRule {
    CentreApi,
    Any,
};

// Where a checked address is actually sent.
struct Target {
    // The normalised absolute address handed to curl.
    std::string url;
    // For hosts named "localhost" or "*.localhost": the value of the Host header
    // ("localhost" or "localhost:8151") and the curl connect-to rule that sends
    // the request to 127.0.0.1 whatever the name resolves to.
    std::optional<std::string> host_header;
    std::optional<std::string> connect_to;
    bool https = false;
    // Whether the host is this computer (127.0.0.1, [::1], localhost, *.localhost).
    bool loopback = false;
};

// Whether a request may go through a proxy named in the environment
// (https_proxy, http_proxy, all_proxy). Requests to this computer never do: a
// proxy would receive the access code of a plain http centre in clear, and a
// proxy elsewhere cannot reach this computer's loopback anyway. Every other
// host follows the environment, since many school networks only reach the
// internet through a proxy.
enum class ProxyUse {
    Never,
    Environment,
};

ProxyUse proxy_use(const Target& target);

// Parses `url` as an absolute address and applies the scheme and host rules:
// https anywhere, plain http only to this computer. Fails with "bad_url" or
// "insecure_url".
Result<Target> check_address(std::string_view url, PathRule rule);

} // namespace diraz::relay
