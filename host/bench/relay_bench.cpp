// Measures the relay on its own, side by side with plain libcurl in the same
// process and the same run: a media download held in memory against the same file
// written to /dev/null and read into a buffer reserved up front, and a centre
// request against the same request sent on a kept-alive connection. Rounds turn
// which side goes first, so none always meets a warmer server. Prints one JSON
// object on standard output.
//
// Usage: diraz_relay_bench media URL ROUNDS
//        diraz_relay_bench centre URL TOKEN CALLS

#include "relay/http_client.h"
#include "util/unique_fd.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using diraz::relay::HttpClient;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;

using diraz::UniqueFd;

// One field of /proc/self/status in KiB ("VmHWM", "VmRSS"), or nothing.
std::optional<long> status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return std::nullopt;
}

// Resets the peak resident size, so the next VmHWM is the peak from here on.
bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

// Plain libcurl with the library's defaults: one handle kept for every round, so
// its connection stays open between rounds as the relay's pooled one does.
class PlainCurl {
  public:
    static std::optional<PlainCurl> create() {
        CurlEasyPtr easy(curl_easy_init());
        UniqueFd fd(open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!easy || fd.get() < 0)
            return std::nullopt;
        return PlainCurl(std::move(easy), std::move(fd));
    }

    // Downloads `url` and writes every byte to /dev/null; returns the byte count.
    std::optional<std::uint64_t> to_dev_null(const std::string& url) {
        CURL* easy = m_easy.get();
        curl_easy_reset(easy);
        m_count = 0;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &PlainCurl::write_to_fd);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        if (curl_easy_perform(easy) != CURLE_OK || status() != 200)
            return std::nullopt;
        return m_count;
    }

    // Downloads `url` into memory, reserving the stated length up front as the
    // relay does: the floor of holding a whole file. Returns the byte count.
    std::optional<std::uint64_t> to_memory(const std::string& url) {
        CURL* easy = m_easy.get();
        curl_easy_reset(easy);
        std::vector<std::byte>().swap(m_bytes);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &PlainCurl::reserve_stated);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &PlainCurl::append_bytes);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        const bool ok = curl_easy_perform(easy) == CURLE_OK && status() == 200;
        const std::uint64_t count = m_bytes.size();
        std::vector<std::byte>().swap(m_bytes);
        if (!ok)
            return std::nullopt;
        return count;
    }

    // Sends a GET with the relay's headers and keeps the body as text.
    std::optional<std::string> get_text(const std::string& url, curl_slist* headers) {
        CURL* easy = m_easy.get();
        curl_easy_reset(easy);
        m_text.clear();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &PlainCurl::append_text);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        if (curl_easy_perform(easy) != CURLE_OK || status() != 200)
            return std::nullopt;
        return m_text;
    }

  private:
    PlainCurl(CurlEasyPtr easy, UniqueFd fd) : m_easy(std::move(easy)), m_fd(std::move(fd)) {}

    long status() const {
        long code = 0;
        curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    static std::size_t write_to_fd(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<PlainCurl*>(user);
        const std::size_t total = size * count;
        std::size_t done = 0;
        while (done < total) {
            const ssize_t written = write(self->m_fd.get(), data + done, total - done);
            if (written <= 0)
                return 0;
            done += static_cast<std::size_t>(written);
        }
        self->m_count += total;
        return total;
    }

    static std::size_t reserve_stated(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<PlainCurl*>(user);
        const std::string_view line(data, size * count);
        if (line == "\r\n") {
            curl_off_t stated = -1;
            curl_easy_getinfo(self->m_easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated);
            if (stated > 0)
                self->m_bytes.reserve(static_cast<std::size_t>(stated));
        }
        return size * count;
    }

    static std::size_t append_bytes(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<PlainCurl*>(user);
        const auto* bytes = reinterpret_cast<const std::byte*>(data);
        self->m_bytes.insert(self->m_bytes.end(), bytes, bytes + size * count);
        return size * count;
    }

    static std::size_t append_text(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<PlainCurl*>(user);
        self->m_text.append(data, size * count);
        return size * count;
    }

    CurlEasyPtr m_easy;
    UniqueFd m_fd;
    std::uint64_t m_count = 0;
    std::string m_text;
    std::vector<std::byte> m_bytes;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "diraz_relay_bench: %s\n", message.c_str());
    return 1;
}

// Downloads `url` in three ways per round, the order turning round by round: the
// relay, libcurl writing to /dev/null, and libcurl into memory. Then the relay's
// own peak memory while it holds one whole file, outside the timed rounds.
int measure_media(HttpClient& client, PlainCurl& plain, const std::string& url, int rounds) {
    // Every side connects once before timing starts.
    auto warm = client.media_fetch_blocking(url);
    if (!warm)
        return fail("media_fetch failed: " + warm.error());
    const std::uint64_t media_bytes = warm->size();
    warm = diraz::relay::MediaBytes();
    if (plain.to_dev_null(url) != media_bytes)
        return fail("libcurl did not read the same number of bytes");

    std::vector<double> sides_ms[3];
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            const int side = (round + turn) % 3;
            const auto start = Clock::now();
            std::optional<std::uint64_t> count;
            if (side == 0) {
                auto bytes = client.media_fetch_blocking(url);
                if (bytes)
                    count = bytes->size();
            } else if (side == 1) {
                count = plain.to_dev_null(url);
            } else {
                count = plain.to_memory(url);
            }
            sides_ms[side].push_back(milliseconds_since(start));
            if (count != media_bytes)
                return fail("a download gave a different file");
        }
    }
    nlohmann::ordered_json out;
    out["media_bytes"] = media_bytes;
    out["relay_ms"] = sides_ms[0];
    out["curl_dev_null_ms"] = sides_ms[1];
    out["curl_memory_ms"] = sides_ms[2];

    const auto rss_before = status_kib("VmRSS");
    if (reset_peak() && rss_before) {
        auto bytes = client.media_fetch_blocking(url);
        const auto peak = status_kib("VmHWM");
        if (bytes && peak)
            out["relay_peak_growth_kib"] = *peak - *rss_before;
    }
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

// Sends the same GET through the relay and through libcurl, alternating, after a
// warm-up that opens both connections.
int measure_centre(HttpClient& client, PlainCurl& plain, const std::string& url, const std::string& token,
                   int calls) {
    CurlSlistPtr headers;
    for (const std::string& line :
         {std::string("Accept: application/json"), "Authorization: License " + token}) {
        curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
        if (!extended)
            return fail("out of memory");
        (void)headers.release();
        headers.reset(extended);
    }
    auto request = [&] {
        diraz::relay::CentreRequest r;
        r.method = "GET";
        r.url = url;
        r.token = token;
        return r;
    };
    for (int i = 0; i < 10; ++i) {
        auto answer = client.centre_call_blocking(request());
        if (!answer || answer->status != 200)
            return fail("centre_call failed during the warm-up");
        if (!plain.get_text(url, headers.get()))
            return fail("libcurl's request failed during the warm-up");
    }
    std::vector<double> relay_ms;
    std::vector<double> curl_ms;
    for (int i = 0; i < calls; ++i) {
        for (int side = 0; side < 2; ++side) {
            const bool relay_turn = (side == 0) == (i % 2 == 0);
            const auto start = Clock::now();
            if (relay_turn) {
                auto answer = client.centre_call_blocking(request());
                relay_ms.push_back(milliseconds_since(start));
                if (!answer || answer->status != 200)
                    return fail("centre_call failed");
            } else {
                auto text = plain.get_text(url, headers.get());
                curl_ms.push_back(milliseconds_since(start));
                if (!text)
                    return fail("libcurl's request failed");
            }
        }
    }
    nlohmann::ordered_json out;
    out["relay_ms"] = relay_ms;
    out["curl_ms"] = curl_ms;
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s media URL ROUNDS\n       %s centre URL TOKEN CALLS\n", program, program);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const bool media = mode == "media" && argc == 4;
    const bool centre = mode == "centre" && argc == 5;
    if (!media && !centre)
        return usage(argv[0]);
    const int count = std::atoi(argv[argc - 1]);
    if (count < 1)
        return fail("the count must be a positive number");

    auto client = HttpClient::create();
    if (!client)
        return fail(client.error());
    auto plain = PlainCurl::create();
    if (!plain)
        return fail("libcurl could not create a transfer");
    if (media)
        return measure_media(**client, *plain, argv[2], count);
    return measure_centre(**client, *plain, argv[2], argv[3], count);
}
