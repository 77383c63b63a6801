// The application's own URI scheme. Paths of the asset table are answered with the
// decompressed file, its content type and the page's Content-Security-Policy; every
// other path is "not found". Paths under /ipc/ carry the command bridge: a POST whose
// body is the command's JSON arguments (or raw bytes), answered with 200 and the JSON
// reply (or raw bytes), or with an error status and the failure string.

#include "app/scheme.h"

#include "app/application.h"
#include "app/assets.h"
#include "commands/command.h"
#include "util/huge_pages.h"
#include "util/unique_fd.h"
#include "util/web_messages.h"

#include <gio/gunixfdlist.h>
#include <libsoup/soup.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace diraz::app {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using RequestRef = std::shared_ptr<WebKitURISchemeRequest>;

RequestRef hold(WebKitURISchemeRequest* request) {
    return RequestRef(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), ObjectUnref{});
}

enum class Status : guint {
    Ok = 200,
    BadRequest = 400,
    NotFound = 404,
    MethodNotAllowed = 405,
    PayloadTooLarge = 413,
    Failed = 422,
    TooManyRequests = 429,
    InternalError = 500,
};

const char* reason_of(Status status) {
    switch (status) {
    case Status::Ok:
        return "OK";
    case Status::BadRequest:
        return "Bad Request";
    case Status::NotFound:
        return "Not Found";
    case Status::MethodNotAllowed:
        return "Method Not Allowed";
    case Status::PayloadTooLarge:
        return "Payload Too Large";
    case Status::Failed:
        return "Command Failed";
    case Status::TooManyRequests:
        return "Too Many Requests";
    case Status::InternalError:
        return "Internal Error";
    }
    return "";
}

// WebKit reads a response body up to 8 KiB at a time and sends each read to the web
// process as one message. A message of more than 4 KiB does not fit the socket's
// packet and travels in a shared-memory file made, mapped and unmapped for it alone;
// each unmap makes the kernel interrupt the other processors to flush their address
// caches, which on a busy or virtual machine costs several times the copy itself.
// Responses are therefore read out in steps small enough, with the message's own
// header, to travel inline: twice the messages, each far cheaper.
constexpr gsize inline_read_bytes = 3584;

// A stream over bytes in memory that never hands out more than `inline_read_bytes`
// per read.
struct _DirazStepStream {
    GInputStream parent_instance;
    GBytes* bytes;
    gsize offset;
};

G_DECLARE_FINAL_TYPE(DirazStepStream, diraz_step_stream, DIRAZ, STEP_STREAM, GInputStream)
G_DEFINE_FINAL_TYPE(DirazStepStream, diraz_step_stream, G_TYPE_INPUT_STREAM)

gssize step_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError**) {
    DirazStepStream* self = DIRAZ_STEP_STREAM(stream);
    gsize size = 0;
    const auto* data = static_cast<const guint8*>(g_bytes_get_data(self->bytes, &size));
    const gsize n = std::min({count, inline_read_bytes, size - self->offset});
    if (n > 0)
        std::memcpy(buffer, data + self->offset, n);
    self->offset += n;
    return static_cast<gssize>(n);
}

// The bytes are in memory, so a read never waits: it is done at once and its answer
// delivered through the main loop, as the reader expects.
void step_stream_read_async(GInputStream* stream, void* buffer, gsize count, int priority,
                            GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
    g_autoptr(GTask) task = g_task_new(stream, cancellable, callback, data);
    g_task_set_priority(task, priority);
    g_task_return_int(task, step_stream_read(stream, buffer, count, cancellable, nullptr));
}

gssize step_stream_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

void step_stream_finalize(GObject* object) {
    g_bytes_unref(DIRAZ_STEP_STREAM(object)->bytes);
    G_OBJECT_CLASS(diraz_step_stream_parent_class)->finalize(object);
}

void diraz_step_stream_class_init(DirazStepStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = step_stream_finalize;
    GInputStreamClass* stream = G_INPUT_STREAM_CLASS(klass);
    stream->read_fn = step_stream_read;
    stream->read_async = step_stream_read_async;
    stream->read_finish = step_stream_read_finish;
}

void diraz_step_stream_init(DirazStepStream*) {}

GInputStream* step_stream_new(GBytes* bytes) {
    auto* self = static_cast<DirazStepStream*>(g_object_new(diraz_step_stream_get_type(), nullptr));
    self->bytes = g_bytes_ref(bytes);
    return G_INPUT_STREAM(self);
}

void finish(WebKitURISchemeRequest* request, Status status, GBytes* body, const char* content_type,
            const std::string* policy = nullptr) {
    g_autoptr(GInputStream) stream = step_stream_new(body);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason_of(status));
    webkit_uri_scheme_response_set_content_type(response, content_type);
    // The page only sees the content type when it is among the headers too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", content_type);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
    if (policy)
        soup_message_headers_replace(headers, "Content-Security-Policy", policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void finish_text(WebKitURISchemeRequest* request, Status status, const std::string& text,
                 const char* content_type) {
    g_autoptr(GBytes) body = g_bytes_new(text.data(), text.size());
    finish(request, status, body, content_type);
}

enum class BodyRead { Ok, Unreadable, TooLarge };

// Reads the whole request body, at most `limit` bytes of it. WebKit hands it over as
// a stream of an in-memory body.
BodyRead read_body(WebKitURISchemeRequest* request, gsize limit, GBytes** out) {
    g_autoptr(GInputStream) stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) {
        *out = g_bytes_new(nullptr, 0);
        return BodyRead::Ok;
    }
    g_autoptr(GByteArray) buffer = g_byte_array_new();
    constexpr gsize chunk = 1 << 20;
    for (;;) {
        const guint used = buffer->len;
        if (used > limit)
            return BodyRead::TooLarge;
        g_byte_array_set_size(buffer, used + chunk);
        gsize read = 0;
        g_autoptr(GError) error = nullptr;
        if (!g_input_stream_read_all(stream, buffer->data + used, chunk, &read, nullptr, &error))
            return BodyRead::Unreadable;
        g_byte_array_set_size(buffer, used + static_cast<guint>(read));
        if (read < chunk)
            break;
    }
    if (buffer->len > limit)
        return BodyRead::TooLarge;
    *out = g_byte_array_free_to_bytes(static_cast<GByteArray*>(g_steal_pointer(&buffer)));
    return BodyRead::Ok;
}

// Transfers between requests (a parked reply, an upload slot) kept under a random
// token. Touched only on the main thread, where requests arrive and replies are sent.
// An entry is dropped by its last request, or after a minute if the page never comes
// back for it (a reload in between).
constexpr guint kept_seconds = 60;

template <typename Entry> class TokenTable {
  public:
    using Map = std::map<std::string, Entry, std::less<>>;

    std::string add(Entry entry) {
        g_autofree char* token = g_uuid_string_random();
        m_entries.emplace(token, std::move(entry));
        auto* expiry = new Expiry{this, token};
        g_timeout_add_seconds_full(
            G_PRIORITY_LOW, kept_seconds,
            [](gpointer data) {
                const auto* expiry = static_cast<Expiry*>(data);
                expiry->table->m_entries.erase(expiry->token);
                return G_SOURCE_REMOVE;
            },
            expiry, [](gpointer data) { delete static_cast<Expiry*>(data); });
        return token;
    }
    typename Map::iterator find(std::string_view token) { return m_entries.find(token); }
    typename Map::iterator end() { return m_entries.end(); }
    const Map& entries() const { return m_entries; }
    void erase(typename Map::iterator entry) { m_entries.erase(entry); }

  private:
    struct Expiry {
        TokenTable* table;
        std::string token;
    };
    Map m_entries;
};

// Large request bodies do not travel as one request either. One body of tens of
// megabytes is copied whole by each process in turn into memory touched for the first
// time, and page faults are costly on a busy or virtual machine. The page instead asks
// for an upload slot of the body's size ("/ipc/.upload/<command>?size=<n>", answered
// with {"token"}), sends the body in pieces, a few in flight
// ("/ipc/.body/<token>?start=<a>&end=<b>" with the piece as its body), and then sends
// the command with the token in the "x-diraz-upload" header and no body of its own.
// Each piece is copied once, straight into its place in the slot, while the page
// prepares the next.
constexpr std::string_view upload_prefix = ".upload/";
constexpr std::string_view body_piece_prefix = ".body/";
constexpr const char* upload_header = "x-diraz-upload";

struct GFreeDeleter {
    void operator()(guint8* data) const { g_free(data); }
};

struct Upload {
    std::string command;
    std::unique_ptr<guint8, GFreeDeleter> data;
    gsize size = 0;
    gsize received = 0;
    std::map<gsize, gsize> ranges; // start → end of every piece received
};

TokenTable<Upload>& uploads() {
    static TokenTable<Upload> table;
    return table;
}

// The slots open at once take at most this much memory together: room for a few
// bodies of the largest size, such as a save started again after a reload while the
// first one's slot waits out its minute.
constexpr gsize max_open_upload_bytes = 4 * commands::max_raw_body_bytes;

gsize open_upload_bytes() {
    gsize total = 0;
    for (const auto& [token, upload] : uploads().entries())
        total += upload.size;
    return total;
}

// Reads the request body into `target`, which it must fill exactly.
BodyRead read_body_into(WebKitURISchemeRequest* request, guint8* target, gsize size) {
    g_autoptr(GInputStream) stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream)
        return size == 0 ? BodyRead::Ok : BodyRead::Unreadable;
    gsize read = 0;
    if (!g_input_stream_read_all(stream, target, size, &read, nullptr, nullptr) || read != size)
        return BodyRead::Unreadable;
    guint8 extra = 0;
    gsize more = 0;
    if (!g_input_stream_read_all(stream, &extra, 1, &more, nullptr, nullptr))
        return BodyRead::Unreadable;
    return more == 0 ? BodyRead::Ok : BodyRead::TooLarge;
}

// Large byte replies do not travel as one response: every step of a response is a
// hop between the processes (above), so one response waits on each hop in turn.
// Such a reply is parked here and the page takes it in pieces, several in flight,
// so that the hops of different pieces overlap.
constexpr gsize split_above = 2u << 20;
constexpr const char* parts_content_type = "application/vnd.diraz.parts+json";
constexpr std::string_view range_prefix = ".bytes/";

struct Parked {
    commands::Bytes bytes;
    gsize served = 0;
};

TokenTable<Parked>& parked_replies() {
    static TokenTable<Parked> table;
    return table;
}

void finish_parked(WebKitURISchemeRequest* request, commands::Bytes bytes) {
    const gsize size = g_bytes_get_size(bytes.get());
    const std::string token = parked_replies().add(Parked{std::move(bytes), 0});
    nlohmann::ordered_json reply;
    reply["token"] = token;
    reply["size"] = size;
    finish_text(request, Status::Ok, reply.dump(), parts_content_type);
}

// A large reply goes to the page through the application's module in the web process
// when it is there: the bytes are written to a memory file that travels with a message
// to the page, and the module reads them straight into an ArrayBuffer of the page
// (host/src/webext/). The page is told to take the reply from there with
// {"token","size","delivered":true}. When the module is missing or refuses, the reply
// is parked and taken in pieces as above.
struct Delivery {
    RequestRef request;
    commands::Bytes bytes;
    std::string token;
};

// A memory file holding the bytes, or -1.
int memory_file(GBytes* bytes) {
    const int fd = memfd_create("diraz-reply", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (write_all(fd, std::string_view(data, size)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void on_delivered(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    g_autoptr(WebKitUserMessage) reply =
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (reply && g_strcmp0(webkit_user_message_get_name(reply), web_messages::bytes_kept) == 0) {
        nlohmann::ordered_json answer;
        answer["token"] = delivery->token;
        answer["size"] = g_bytes_get_size(delivery->bytes.get());
        answer["delivered"] = true;
        finish_text(delivery->request.get(), Status::Ok, answer.dump(), parts_content_type);
        return;
    }
    finish_parked(delivery->request.get(), std::move(delivery->bytes));
}

void finish_large(WebKitURISchemeRequest* request, commands::Bytes bytes) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const int fd = view ? memory_file(bytes.get()) : -1;
    if (fd < 0) {
        finish_parked(request, std::move(bytes));
        return;
    }
    g_autoptr(GUnixFDList) files = g_unix_fd_list_new_from_array(&fd, 1); // takes the descriptor
    g_autofree char* token = g_uuid_string_random();
    const auto size = static_cast<guint64>(g_bytes_get_size(bytes.get()));
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
        web_messages::bytes, g_variant_new(web_messages::bytes_parameters, token, size), files);
    auto* delivery = new Delivery{hold(request), std::move(bytes), token};
    webkit_web_view_send_message_to_page(view, message, nullptr, on_delivered, delivery);
}

// The parameters of a request's query (null without one).
GHashTable* query_params(GUri* uri) {
    const char* query = g_uri_get_query(uri);
    return query ? g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr) : nullptr;
}

// The refusal of a body above a command's limit.
std::string too_large_text(std::string_view name, gsize limit) {
    return "the request body of command " + std::string(name) + " is larger than " + std::to_string(limit) +
           " bytes";
}

std::optional<guint64> query_number(GHashTable* params, const char* key) {
    const char* text = params ? static_cast<const char*>(g_hash_table_lookup(params, key)) : nullptr;
    guint64 value = 0;
    if (!text || !g_ascii_string_to_unsigned(text, 10, 0, G_MAXUINT64, &value, nullptr))
        return std::nullopt;
    return value;
}

// The range "start=<a>&end=<b>" of a request's query, when 0 <= a < b <= size.
std::optional<std::pair<gsize, gsize>> query_range(GUri* uri, gsize size) {
    g_autoptr(GHashTable) params = query_params(uri);
    const auto start = query_number(params, "start");
    const auto end = query_number(params, "end");
    if (!start || !end || *start >= *end || *end > size)
        return std::nullopt;
    return std::pair<gsize, gsize>(*start, *end);
}

// Answers "/ipc/.bytes/<token>?start=<a>&end=<b>" with that range of a parked reply.
void serve_range(WebKitURISchemeRequest* request, std::string_view token, GUri* uri) {
    auto& table = parked_replies();
    const auto parked = table.find(token);
    if (parked == table.end()) {
        finish_text(request, Status::NotFound, "reply_expired", "text/plain; charset=utf-8");
        return;
    }
    const gsize size = g_bytes_get_size(parked->second.bytes.get());
    const auto range = query_range(uri, size);
    if (!range) {
        finish_text(request, Status::BadRequest, "bad range", "text/plain; charset=utf-8");
        return;
    }
    const auto [start, end] = *range;
    g_autoptr(GBytes) slice = g_bytes_new_from_bytes(parked->second.bytes.get(), start, end - start);
    parked->second.served += end - start;
    if (parked->second.served >= size)
        table.erase(parked);
    finish(request, Status::Ok, slice, "application/octet-stream");
}

// Answers "/ipc/.upload/<command>?size=<n>": a slot for the body of a command that
// takes raw bytes.
void open_upload(WebKitURISchemeRequest* request, std::string_view name, GUri* uri) {
    const commands::CommandSpec* spec = commands::find_command(name);
    if (!spec || spec->body != commands::Body::RawBytes) {
        finish_text(request, Status::NotFound, "no command takes raw bytes by that name",
                    "text/plain; charset=utf-8");
        return;
    }
    g_autoptr(GHashTable) params = query_params(uri);
    const auto size = query_number(params, "size");
    if (!size || *size == 0) {
        finish_text(request, Status::BadRequest, "bad size", "text/plain; charset=utf-8");
        return;
    }
    const gsize limit = commands::body_limit(spec->body);
    if (*size > limit) {
        finish_text(request, Status::PayloadTooLarge, too_large_text(name, limit),
                    "text/plain; charset=utf-8");
        return;
    }
    if (*size > max_open_upload_bytes - open_upload_bytes()) {
        finish_text(request, Status::TooManyRequests, "uploads_full", "text/plain; charset=utf-8");
        return;
    }
    Upload upload;
    upload.command = std::string(name);
    upload.data.reset(static_cast<guint8*>(g_malloc(*size)));
    advise_huge_pages(upload.data.get(), *size);
    upload.size = *size;
    const std::string token = uploads().add(std::move(upload));
    nlohmann::ordered_json reply;
    reply["token"] = token;
    finish_text(request, Status::Ok, reply.dump(), "application/json");
}

// Answers "/ipc/.body/<token>?start=<a>&end=<b>": one piece of an upload, which must
// fill exactly that range and overlap no piece received before.
void receive_piece(WebKitURISchemeRequest* request, std::string_view token, GUri* uri) {
    auto& table = uploads();
    const auto found = table.find(token);
    if (found == table.end()) {
        finish_text(request, Status::NotFound, "upload_expired", "text/plain; charset=utf-8");
        return;
    }
    Upload& upload = found->second;
    const auto range = query_range(uri, upload.size);
    const auto overlaps = [&upload](gsize start, gsize end) {
        const auto after = upload.ranges.lower_bound(end);
        return after != upload.ranges.begin() && std::prev(after)->second > start;
    };
    if (!range || overlaps(range->first, range->second)) {
        finish_text(request, Status::BadRequest, "bad range", "text/plain; charset=utf-8");
        return;
    }
    const auto [start, end] = *range;
    switch (read_body_into(request, upload.data.get() + start, end - start)) {
    case BodyRead::Ok:
        break;
    case BodyRead::Unreadable:
    case BodyRead::TooLarge:
        finish_text(request, Status::BadRequest, "the piece does not fill its range",
                    "text/plain; charset=utf-8");
        return;
    }
    upload.ranges.emplace(start, end);
    upload.received += end - start;
    finish_text(request, Status::Ok, "null", "application/json");
}

// The body of a command whose bytes came in an upload: the whole slot, taken out of the
// table, or nothing when the slot is unknown, belongs to another command or is not full.
std::optional<commands::Bytes> take_upload(std::string_view token, std::string_view name) {
    auto& table = uploads();
    const auto found = table.find(token);
    if (found == table.end() || found->second.command != name || found->second.received != found->second.size)
        return std::nullopt;
    Upload upload = std::move(found->second);
    table.erase(found);
    return commands::Bytes(g_bytes_new_take(upload.data.release(), upload.size));
}

void serve_command(WebKitURISchemeRequest* request, std::string_view name, Application& app) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
        finish_text(request, Status::MethodNotAllowed, "commands are sent with POST",
                    "text/plain; charset=utf-8");
        return;
    }
    const commands::CommandSpec* spec = commands::find_command(name);
    if (!spec) {
        finish_text(request, Status::NotFound, "unknown command: " + std::string(name),
                    "text/plain; charset=utf-8");
        return;
    }
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* upload_token = headers ? soup_message_headers_get_one(headers, upload_header) : nullptr;
    commands::Bytes body;
    if (upload_token) {
        guint8 none = 0;
        auto uploaded = read_body_into(request, &none, 0) == BodyRead::Ok ? take_upload(upload_token, name)
                                                                          : std::nullopt;
        if (!uploaded) {
            finish_text(request, Status::BadRequest, "the request body could not be read",
                        "text/plain; charset=utf-8");
            return;
        }
        body = std::move(*uploaded);
    } else {
        GBytes* raw = nullptr;
        switch (read_body(request, commands::body_limit(spec->body), &raw)) {
        case BodyRead::Ok:
            break;
        case BodyRead::Unreadable:
            finish_text(request, Status::BadRequest, "the request body could not be read",
                        "text/plain; charset=utf-8");
            return;
        case BodyRead::TooLarge:
            finish_text(request, Status::PayloadTooLarge,
                        too_large_text(name, commands::body_limit(spec->body)), "text/plain; charset=utf-8");
            return;
        }
        body = commands::Bytes(raw);
    }
    const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
    const bool is_json = type && g_ascii_strcasecmp(type, "application/json") == 0;

    commands::Call call;
    call.name = std::string(name);
    if (is_json) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(body.get(), &size));
        call.args = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
        if (call.args.is_discarded()) {
            finish_text(request, Status::BadRequest,
                        "invalid arguments for command " + call.name + ": not JSON",
                        "text/plain; charset=utf-8");
            return;
        }
    } else {
        call.raw_body = std::move(body);
    }
    RequestRef held = hold(request);
    call.header = [held](std::string_view header) -> std::optional<std::string> {
        SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(held.get());
        const char* value = h ? soup_message_headers_get_one(h, std::string(header).c_str()) : nullptr;
        if (!value)
            return std::nullopt;
        return std::string(value);
    };

    commands::Responder respond = [held](commands::Reply reply) mutable {
        switch (reply.kind()) {
        case commands::Reply::Kind::Json:
            finish_text(held.get(), Status::Ok, reply.text(), "application/json");
            break;
        case commands::Reply::Kind::Bytes: {
            commands::Bytes bytes = reply.take_bytes();
            if (g_bytes_get_size(bytes.get()) > split_above)
                finish_large(held.get(), std::move(bytes));
            else
                finish(held.get(), Status::Ok, bytes.get(), "application/octet-stream");
            break;
        }
        case commands::Reply::Kind::Failure:
            finish_text(held.get(), Status::Failed, reply.text(), "text/plain; charset=utf-8");
            break;
        }
    };

    commands::dispatch(app.services(), std::move(call), respond);
}

void serve_asset(WebKitURISchemeRequest* request, std::string_view path) {
    const auto asset = find_asset(path == "/" ? "/index.html" : path);
    if (!asset) {
        finish_text(request, Status::NotFound, "not found", "text/plain; charset=utf-8");
        return;
    }
    g_autoptr(GBytes) bytes = load_asset(*asset);
    if (!bytes) {
        finish_text(request, Status::NotFound, "not found", "text/plain; charset=utf-8");
        return;
    }
    static const std::string policy = content_security_policy();
    finish(request, Status::Ok, bytes, std::string(asset->content_type).c_str(), &policy);
}

void serve_request(WebKitURISchemeRequest* request, Application& app) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
    if (!parsed || g_strcmp0(g_uri_get_host(parsed), "app") != 0) {
        finish_text(request, Status::NotFound, "not found", "text/plain; charset=utf-8");
        return;
    }
    const std::string_view path = g_uri_get_path(parsed);
    if (path.starts_with(command_prefix)) {
        const std::string_view name = path.substr(std::string_view(command_prefix).size());
        if (name.starts_with(range_prefix)) {
            serve_range(request, name.substr(range_prefix.size()), parsed);
            return;
        }
        if (name.starts_with(upload_prefix)) {
            open_upload(request, name.substr(upload_prefix.size()), parsed);
            return;
        }
        if (name.starts_with(body_piece_prefix)) {
            receive_piece(request, name.substr(body_piece_prefix.size()), parsed);
            return;
        }
        serve_command(request, name, app);
        return;
    }
    serve_asset(request, path);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    // Nothing may throw back into WebKit: the process would end with the student's
    // work on screen. Commands answer their own exceptions (dispatch); what is left
    // here is running out of memory while a request is read or answered.
    try {
        serve_request(request, *static_cast<Application*>(data));
    } catch (const std::exception& error) {
        g_warning("a request of the page failed: %s", error.what());
    } catch (...) {
        g_warning("a request of the page failed");
    }
}

} // namespace

std::string content_security_policy() {
    return std::string("default-src 'self'; ") + "script-src 'self'" + std::string(inline_script_hashes()) +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; media-src 'self' blob:; "
           "font-src 'self' data:; connect-src 'self' ipc:; object-src 'none'; base-uri 'none'; "
           "form-action 'none'";
}

void register_scheme(WebKitWebContext* context, Application& app) {
    webkit_web_context_register_uri_scheme(context, scheme_name, on_request, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme_name);
}

} // namespace diraz::app
