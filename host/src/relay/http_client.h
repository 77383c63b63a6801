#pragma once

#include "util/result.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace diraz::relay {

// Time limits of the shared client. The defaults are the product's; tests pass
// shorter ones so that a silent server costs seconds, not minutes.
struct Limits {
    // A whole centre request: connecting, sending, waiting and reading the reply.
    std::chrono::milliseconds total{40'000};
    // Establishing a connection, for every request.
    std::chrono::milliseconds connect{12'000};
    // A whole media download, in place of `total`.
    std::chrono::milliseconds media{180'000};
};

// The largest media file held in memory and handed to the page (160 MiB).
inline constexpr std::uint64_t max_media_bytes = 167'772'160;

// One request to the centre's API, as the UI layer sends it. An absent member
// (or a body holding JSON null) is left out of the request.
struct CentreRequest {
    std::string method;
    std::string url;
    std::optional<std::string> token;
    std::optional<nlohmann::json> body;
    std::optional<std::string> idempotency;
};

// The centre's reply, whatever its status: the status code and the body parsed
// as JSON, or null when the body is empty or not JSON.
struct CentreAnswer {
    int status = 0;
    nlohmann::json body;
};

// Serialises an answer as {"status": …, "body": …}, in that order; hence the
// insertion-ordered JSON type.
void to_json(nlohmann::ordered_json& out, const CentreAnswer& answer);

// The bytes of a downloaded media file, exactly as they came.
using MediaBytes = std::vector<std::byte>;

// Wraps downloaded bytes in a GBytes without copying them; the vector is freed
// when the last reference to the GBytes goes.
GBytes* media_bytes_to_gbytes(MediaBytes bytes);

// Completion callbacks run on the relay thread. They must return quickly, since
// every transfer waits while one runs, and must not throw.
using CentreCallback = std::function<void(Result<CentreAnswer>)>;
using MediaCallback = std::function<void(Result<MediaBytes>)>;

// The one HTTP client of the process. A relay thread drives every transfer on a
// shared connection pool; the public operations may be called from any thread,
// any number at once. Destroying the client fails whatever is still in flight
// ("network" / "media_unavailable") and joins the relay thread.
class HttpClient {
  public:
    static Result<std::shared_ptr<HttpClient>> create(Limits limits = {});
    ~HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Relays one API request. Fails with "bad_url", "insecure_url",
    // "bad_method", "timeout" or "network"; every HTTP status is an answer.
    void centre_call(CentreRequest request, CentreCallback done);

    // Downloads one media file. Fails with "bad_url", "insecure_url",
    // "media_unavailable" or "media_too_large".
    void media_fetch(std::string url, MediaCallback done);

    // Blocking forms for callers without an event loop (the self-test). They
    // must not be called from a completion callback.
    Result<CentreAnswer> centre_call_blocking(CentreRequest request);
    Result<MediaBytes> media_fetch_blocking(std::string url);

    const Limits& limits() const { return m_limits; }

    struct Engine;

  private:
    HttpClient(Limits limits, std::shared_ptr<Engine> engine);

    Limits m_limits;
    std::shared_ptr<Engine> m_engine;
    std::thread m_thread;
};

} // namespace diraz::relay
