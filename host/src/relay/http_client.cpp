#include "relay/http_client.h"
#include "util/huge_pages.h"

#include "build_info.h"
#include "relay/address.h"
#include "relay/ca_bundle.h"
#include "relay/curl_handles.h"
#include "relay/error_codes.h"
#include "relay/reply_text.h"

#include <curl/curl.h>

#include <future>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

// The PEM bundle of root certification authorities (ca_bundle.S).
extern "C" const char diraz_ca_bundle_start[];
extern "C" const char diraz_ca_bundle_end[];

namespace diraz::relay {

namespace {

std::string user_agent() {
    return std::string("CorvantelDIRAZ/") + build::version + " (" + build::platform + ")";
}

curl_blob ca_bundle_blob() {
    std::string_view bundle = built_in_ca_bundle();
    // The bundle lives in the executable for the whole run, so curl may point at
    // it instead of copying it into every transfer.
    return curl_blob{const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_NOCOPY};
}

// A header value may not carry control characters: a CR or LF would start a new
// header, a NUL would cut the value short.
bool is_valid_header_value(std::string_view value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    }
    return true;
}

// curl drops a custom header written "Name:" with nothing after it; "Name;"
// sends it with an empty value.
std::string header_line(std::string_view name, std::string_view value) {
    if (value.empty())
        return std::string(name) + ";";
    return std::string(name) + ": " + std::string(value);
}

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

Result<CurlSlistPtr> build_slist(const std::vector<std::string>& lines) {
    CurlSlistPtr list;
    for (const auto& line : lines) {
        curl_slist* extended = curl_slist_append(list.get(), line.c_str());
        if (!extended)
            return make_error(codes::network);
        (void)list.release();
        list.reset(extended);
    }
    return list;
}

} // namespace

std::string_view built_in_ca_bundle() {
    const char* start = diraz_ca_bundle_start;
    const char* end = diraz_ca_bundle_end;
    return std::string_view(start, static_cast<std::size_t>(end - start));
}

void to_json(nlohmann::ordered_json& out, const CentreAnswer& answer) {
    out = nlohmann::ordered_json::object();
    out["status"] = answer.status;
    out["body"] = nlohmann::ordered_json(answer.body);
}

GBytes* media_bytes_to_gbytes(MediaBytes bytes) {
    auto* owned = new MediaBytes(std::move(bytes));
    return g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<MediaBytes*>(data); }, owned);
}

namespace {

// One transfer on the relay thread: its easy handle, the buffers curl points
// into, and the callback that receives the outcome.
class Transfer {
  public:
    virtual ~Transfer() = default;

    CURL* handle() const { return m_easy.get(); }
    const std::optional<Error>& early_error() const { return m_early_error; }

    // Called once curl has finished with the transfer.
    virtual void complete(CURLcode code) = 0;
    // Delivers a failure without a transfer: a refused address, or shutdown.
    virtual void fail(Error error) = 0;
    // The failure delivered when the client shuts down under the transfer.
    virtual Error abandoned_error() const = 0;

  protected:
    // Fails the transfer before it starts; it never reaches curl.
    void refuse(const char* code) {
        m_easy.reset();
        m_early_error = make_error(code);
    }

    // Settings shared by every transfer of the client. `rule` is the address
    // rule of the first request, which every redirect hop must obey too.
    bool configure(const Target& target, PathRule rule, std::chrono::milliseconds total,
                   std::chrono::milliseconds connect, const std::string& agent) {
        m_rule = rule;
        m_easy.reset(curl_easy_init());
        if (!m_easy)
            return false;
        CURL* easy = m_easy.get();
        curl_blob bundle = ca_bundle_blob();
        bool ok = true;
        auto set = [&](CURLoption option, auto value) {
            if (ok)
                ok = curl_easy_setopt(easy, option, value) == CURLE_OK;
        };
        set(CURLOPT_URL, target.url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect may not take an https request to plain http.
        set(CURLOPT_REDIR_PROTOCOLS_STR, target.https ? "https" : "http,https");
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, 10L);
        // Each request, the first and every redirect hop, is checked against the
        // address rule once its connection is up and before a byte of it is sent:
        // a loopback centre redirecting to plain http elsewhere must not receive
        // the body there.
        set(CURLOPT_PREREQFUNCTION, &Transfer::prereq_thunk);
        set(CURLOPT_PREREQDATA, this);
        // An empty proxy turns off the proxies named in the environment.
        if (proxy_use(target) == ProxyUse::Never)
            set(CURLOPT_PROXY, "");
        set(CURLOPT_USERAGENT, agent.c_str());
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        // Only the built-in authorities are trusted; the machine's store is read
        // neither as a file nor as a directory, for servers and proxies alike.
        set(CURLOPT_CAINFO, nullptr);
        set(CURLOPT_CAPATH, nullptr);
        set(CURLOPT_CAINFO_BLOB, &bundle);
        set(CURLOPT_PROXY_CAINFO, nullptr);
        set(CURLOPT_PROXY_CAPATH, nullptr);
        set(CURLOPT_PROXY_CAINFO_BLOB, &bundle);
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        set(CURLOPT_HEADERFUNCTION, &Transfer::header_thunk);
        set(CURLOPT_HEADERDATA, this);
        set(CURLOPT_WRITEFUNCTION, &Transfer::write_thunk);
        set(CURLOPT_WRITEDATA, this);
        if (ok && target.connect_to) {
            auto rules = build_slist({*target.connect_to});
            ok = rules.ok();
            if (ok) {
                m_connect_to = std::move(rules.value());
                ok = curl_easy_setopt(easy, CURLOPT_CONNECT_TO, m_connect_to.get()) == CURLE_OK;
            }
        }
        return ok;
    }

    bool set_headers(const std::vector<std::string>& lines) {
        auto list = build_slist(lines);
        if (!list)
            return false;
        m_headers = std::move(list.value());
        return curl_easy_setopt(m_easy.get(), CURLOPT_HTTPHEADER, m_headers.get()) == CURLE_OK;
    }

    // curl reports success for a connection closed in the middle of the reply's
    // header block; such a reply was not read whole.
    bool final_headers_seen() const { return m_final_headers_seen; }

    long response_code() const {
        long code = 0;
        curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    // The error code of a redirect hop refused by the address rule, if any.
    const char* refused_hop() const { return m_refused_hop; }

    // Called at the end of the header block of the reply that will be read (not
    // an interim 1xx, not a redirect curl is about to follow). Returning false
    // abandons the transfer before its body is read.
    virtual bool on_final_headers() = 0;
    // Receives body bytes; returning false abandons the transfer.
    virtual bool on_body(const char* data, std::size_t size) = 0;

    CurlEasyPtr m_easy;

  private:
    static std::size_t header_thunk(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        if (line == "\r\n" || line == "\n") {
            long code = self->response_code();
            bool redirect = code >= 300 && code < 400 && code != 304 && self->m_block_has_location;
            bool interim = code >= 100 && code < 200;
            self->m_block_has_location = false;
            if (!redirect && !interim) {
                self->m_final_headers_seen = true;
                if (!self->on_final_headers())
                    return 0;
            }
        } else if (starts_with_ascii_nocase(line, "location:")) {
            self->m_block_has_location = true;
        }
        return size * count;
    }

    static int prereq_thunk(void* user, char*, char*, int, int) {
        auto* self = static_cast<Transfer*>(user);
        char* url = nullptr;
        if (curl_easy_getinfo(self->m_easy.get(), CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) {
            self->m_refused_hop = codes::bad_url;
            return CURL_PREREQFUNC_ABORT;
        }
        auto checked = check_address(url, self->m_rule);
        if (!checked) {
            self->m_refused_hop =
                checked.error() == codes::insecure_url ? codes::insecure_url : codes::bad_url;
            return CURL_PREREQFUNC_ABORT;
        }
        return CURL_PREREQFUNC_OK;
    }

    static std::size_t write_thunk(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        return self->on_body(data, size * count) ? size * count : 0;
    }

    CurlSlistPtr m_headers;
    CurlSlistPtr m_connect_to;
    std::optional<Error> m_early_error;
    PathRule m_rule = PathRule::Any;
    const char* m_refused_hop = nullptr;
    bool m_block_has_location = false;
    bool m_final_headers_seen = false;
};

class CentreTransfer final : public Transfer {
  public:
    CentreTransfer(CentreRequest request, CentreCallback done, const Limits& limits, const std::string& agent)
        : m_done(std::move(done)) {
        auto target = check_address(request.url, PathRule::CentreApi);
        if (!target) {
            refuse(target.error() == codes::insecure_url ? codes::insecure_url : codes::bad_url);
            return;
        }
        const std::string& method = request.method;
        if (method != "GET" && method != "POST" && method != "PUT") {
            refuse(codes::bad_method);
            return;
        }
        if ((request.token && !is_valid_header_value(*request.token)) ||
            (request.idempotency && !is_valid_header_value(*request.idempotency))) {
            refuse(codes::network);
            return;
        }
        if (!configure(*target, PathRule::CentreApi, limits.total, limits.connect, agent)) {
            refuse(codes::network);
            return;
        }

        bool has_body = request.body && !request.body->is_null();
        std::vector<std::string> lines;
        lines.emplace_back("Accept: application/json");
        if (target->host_header)
            lines.push_back(header_line("Host", *target->host_header));
        if (request.token)
            lines.push_back(header_line("Authorization", "License " + *request.token));
        if (request.idempotency)
            lines.push_back(header_line("Idempotency-Key", *request.idempotency));
        if (has_body) {
            lines.emplace_back("Content-Type: application/json");
        } else {
            // curl would label a POST or PUT form data; a request without a body
            // carries no type at all.
            lines.emplace_back("Content-Type:");
        }
        // Bodies go out at once rather than after an "Expect: 100-continue" pause.
        lines.emplace_back("Expect:");

        CURL* easy = handle();
        bool ok = set_headers(lines);
        if (has_body)
            m_request_body = request.body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        bool sends_body = has_body || method != "GET";
        if (ok && sends_body) {
            ok = curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                  static_cast<curl_off_t>(m_request_body.size())) == CURLE_OK &&
                 curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_request_body.c_str()) == CURLE_OK;
            if (ok && method != "POST")
                ok = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
        } else if (ok) {
            ok = curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
        }
        if (!ok)
            refuse(codes::network);
    }

    void complete(CURLcode code) override {
        if (refused_hop()) {
            fail(make_error(refused_hop()));
            return;
        }
        if (code == CURLE_OK && !final_headers_seen())
            code = CURLE_RECV_ERROR;
        if (code != CURLE_OK) {
            // A limit that runs out before the reply began is a timeout; one that
            // runs out while the body is being read is a failed read.
            bool timed_out = code == CURLE_OPERATION_TIMEDOUT && !final_headers_seen();
            fail(make_error(timed_out ? codes::timeout : codes::network));
            return;
        }
        CentreAnswer answer;
        answer.status = static_cast<int>(response_code());
        char* content_type = nullptr;
        curl_easy_getinfo(handle(), CURLINFO_CONTENT_TYPE, &content_type);
        std::string charset = content_type ? charset_of(content_type) : std::string();
        std::string text = decode_reply_text(std::move(m_reply), charset);
        answer.body = parse_reply_json(text);
        m_done(std::move(answer));
    }

    void fail(Error error) override { m_done(std::move(error)); }
    Error abandoned_error() const override { return make_error(codes::network); }

  private:
    bool on_final_headers() override { return true; }

    bool on_body(const char* data, std::size_t size) override {
        m_reply.append(data, size);
        return true;
    }

    CentreCallback m_done;
    std::string m_request_body;
    std::string m_reply;
};

class MediaTransfer final : public Transfer {
  public:
    MediaTransfer(const std::string& url, MediaCallback done, const Limits& limits, const std::string& agent)
        : m_done(std::move(done)) {
        auto target = check_address(url, PathRule::Any);
        if (!target) {
            refuse(target.error() == codes::insecure_url ? codes::insecure_url : codes::bad_url);
            return;
        }
        std::vector<std::string> lines;
        if (target->host_header)
            lines.push_back(header_line("Host", *target->host_header));
        if (!configure(*target, PathRule::Any, limits.media, limits.connect, agent) || !set_headers(lines) ||
            curl_easy_setopt(handle(), CURLOPT_HTTPGET, 1L) != CURLE_OK)
            refuse(codes::media_unavailable);
    }

    void complete(CURLcode code) override {
        if (refused_hop()) {
            fail(make_error(refused_hop()));
            return;
        }
        if (m_failure) {
            fail(make_error(m_failure));
            return;
        }
        long status = response_code();
        if (code != CURLE_OK || !final_headers_seen() || status < 200 || status > 299) {
            fail(make_error(codes::media_unavailable));
            return;
        }
        m_done(std::move(m_bytes));
    }

    void fail(Error error) override {
        // A failed download leaves nothing behind.
        MediaBytes().swap(m_bytes);
        m_done(std::move(error));
    }
    Error abandoned_error() const override { return make_error(codes::media_unavailable); }

  private:
    bool on_final_headers() override {
        long status = response_code();
        if (status < 200 || status > 299) {
            m_failure = codes::media_unavailable;
            return false;
        }
        curl_off_t stated = -1;
        curl_easy_getinfo(handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated);
        if (stated > static_cast<curl_off_t>(max_media_bytes)) {
            m_failure = codes::media_too_large;
            return false;
        }
        // Reserving the stated length up front keeps the peak near one copy of
        // the file instead of the doubling of a growing buffer.
        if (stated > 0) {
            m_bytes.reserve(static_cast<std::size_t>(stated));
            advise_huge_pages(m_bytes.data(), m_bytes.capacity());
        }
        return true;
    }

    bool on_body(const char* data, std::size_t size) override {
        if (m_bytes.size() + size > max_media_bytes) {
            m_failure = codes::media_too_large;
            return false;
        }
        const auto* bytes = reinterpret_cast<const std::byte*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
        return true;
    }

    MediaCallback m_done;
    MediaBytes m_bytes;
    const char* m_failure = nullptr;
};

} // namespace

// The state the relay thread works on. It is shared with the thread so that it
// outlives a client destroyed from inside one of its own callbacks.
struct HttpClient::Engine {
    Limits limits;
    std::string agent = user_agent();
    CurlMultiPtr multi;

    std::mutex mutex;
    std::vector<std::unique_ptr<Transfer>> queue; // guarded by mutex
    bool stopping = false;                        // guarded by mutex

    // Owned by the relay thread alone.
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;

    void submit(std::unique_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex);
            if (!stopping) {
                queue.push_back(std::move(transfer));
                curl_multi_wakeup(multi.get());
                return;
            }
        }
        // The relay thread is gone or going; nothing will run this transfer.
        transfer->fail(transfer->abandoned_error());
    }

    void start(std::unique_ptr<Transfer> transfer) {
        if (!transfer->handle()) {
            transfer->fail(transfer->early_error().value_or(transfer->abandoned_error()));
            return;
        }
        if (curl_multi_add_handle(multi.get(), transfer->handle()) != CURLM_OK) {
            transfer->fail(transfer->abandoned_error());
            return;
        }
        CURL* easy = transfer->handle();
        active.emplace(easy, std::move(transfer));
    }

    void finish_done_transfers() {
        int pending = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* easy = message->easy_handle;
            CURLcode code = message->data.result;
            auto found = active.find(easy);
            if (found == active.end())
                continue;
            std::unique_ptr<Transfer> transfer = std::move(found->second);
            active.erase(found);
            curl_multi_remove_handle(multi.get(), easy);
            transfer->complete(code);
        }
    }

    void run() {
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> incoming;
            bool stop = false;
            {
                std::lock_guard lock(mutex);
                incoming.swap(queue);
                stop = stopping;
            }
            if (stop) {
                for (auto& transfer : incoming)
                    transfer->fail(transfer->abandoned_error());
                break;
            }
            for (auto& transfer : incoming)
                start(std::move(transfer));

            int running = 0;
            curl_multi_perform(multi.get(), &running);
            finish_done_transfers();
            curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        }
        for (auto& [easy, transfer] : active) {
            curl_multi_remove_handle(multi.get(), easy);
            transfer->fail(transfer->abandoned_error());
        }
        active.clear();
    }
};

Result<std::shared_ptr<HttpClient>> HttpClient::create(Limits limits) {
    static std::once_flag curl_ready;
    static CURLcode curl_init_result = CURLE_OK;
    std::call_once(curl_ready, [] { curl_init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (curl_init_result != CURLE_OK)
        return make_error(std::string("libcurl could not be initialised: ") +
                          curl_easy_strerror(curl_init_result));

    if (built_in_ca_bundle().find("-----BEGIN CERTIFICATE-----") == std::string_view::npos)
        return make_error("the built-in certificate authority bundle is empty");

    // The TLS backend must accept certificate authorities from memory, or the
    // built-in set could not be used at all.
    {
        CurlEasyPtr probe(curl_easy_init());
        if (!probe)
            return make_error("libcurl could not create a transfer");
        curl_blob bundle = ca_bundle_blob();
        CURLcode code = curl_easy_setopt(probe.get(), CURLOPT_CAINFO_BLOB, &bundle);
        if (code != CURLE_OK)
            return make_error(std::string("libcurl cannot use the built-in certificate authorities: ") +
                              curl_easy_strerror(code));
    }

    auto engine = std::make_shared<Engine>();
    engine->limits = limits;
    engine->multi.reset(curl_multi_init());
    if (!engine->multi)
        return make_error("libcurl could not create its transfer pool");
    // Several requests to one centre share a single HTTP/2 connection when the
    // server offers it; otherwise each gets its own pooled connection. The
    // pool's size and idle time are curl's defaults.
    curl_multi_setopt(engine->multi.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);

    std::shared_ptr<HttpClient> client(new HttpClient(limits, engine));
    try {
        client->m_thread = std::thread([engine] { engine->run(); });
    } catch (const std::system_error& error) {
        return make_error(std::string("the relay thread could not be started: ") + error.what());
    }
    return client;
}

HttpClient::HttpClient(Limits limits, std::shared_ptr<Engine> engine)
    : m_limits(limits), m_engine(std::move(engine)) {}

HttpClient::~HttpClient() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_engine->mutex);
        m_engine->stopping = true;
        curl_multi_wakeup(m_engine->multi.get());
    }
    // The last reference may be dropped inside a completion callback, on the
    // relay thread itself; that thread then winds down on its own.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void HttpClient::centre_call(CentreRequest request, CentreCallback done) {
    m_engine->submit(
        std::make_unique<CentreTransfer>(std::move(request), std::move(done), m_limits, m_engine->agent));
}

void HttpClient::media_fetch(std::string url, MediaCallback done) {
    m_engine->submit(std::make_unique<MediaTransfer>(url, std::move(done), m_limits, m_engine->agent));
}

Result<CentreAnswer> HttpClient::centre_call_blocking(CentreRequest request) {
    if (m_thread.get_id() == std::this_thread::get_id())
        return make_error(codes::network);
    std::promise<Result<CentreAnswer>> reply;
    auto future = reply.get_future();
    centre_call(std::move(request),
                [&reply](Result<CentreAnswer> result) { reply.set_value(std::move(result)); });
    return future.get();
}

Result<MediaBytes> HttpClient::media_fetch_blocking(std::string url) {
    if (m_thread.get_id() == std::this_thread::get_id())
        return make_error(codes::media_unavailable);
    std::promise<Result<MediaBytes>> reply;
    auto future = reply.get_future();
    media_fetch(std::move(url), [&reply](Result<MediaBytes> result) { reply.set_value(std::move(result)); });
    return future.get();
}

} // namespace diraz::relay
