#include "selftest/selftest.h"

#include "relay/error_codes.h"
#include "store/atomic_file.h"
#include "store/backup.h"
#include "store/file_read.h"
#include "store/os_error.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <system_error>
#include <utility>

namespace diraz::selftest {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The library the round trip writes first, and the one it replaces it with.
constexpr std::string_view empty_library =
    R"({"format":"diraz.library","version":1,"practice":[],"rooms":[]})";
constexpr std::string_view library_with_record =
    R"({"format":"diraz.library","version":1,"practice":[{"id":"x"}],"rooms":[]})";

// A room code that no centre issues, so a working centre must refuse it.
constexpr std::string_view unknown_room_code = "CV-0000";

std::string status_text(const Result<relay::CentreAnswer>& reply) {
    if (reply.ok())
        return "Ok(" + std::to_string(reply->status) + ")";
    return "Err(\"" + reply.error() + "\")";
}

bool has_status(const Result<relay::CentreAnswer>& reply, int status) {
    return reply.ok() && reply->status == status;
}

// A member of an object, or null when the value is not an object or lacks it.
const json* member(const json* value, std::string_view key) {
    if (value == nullptr || !value->is_object())
        return nullptr;
    auto found = value->find(key);
    return found == value->end() ? nullptr : &*found;
}

const json* member_path(const json* value, std::initializer_list<std::string_view> keys) {
    for (auto key : keys)
        value = member(value, key);
    return value;
}

// The reply's `data` member; null when the request failed or the body has none.
const json* reply_data(const Result<relay::CentreAnswer>& reply) {
    return reply.ok() ? member(&reply->body, "data") : nullptr;
}

// A JSON value as JSON text; a missing value reads "null".
std::string json_text(const json* value) {
    if (value == nullptr)
        return "null";
    return value->dump(-1, ' ', false, json::error_handler_t::replace);
}

std::size_t array_size(const json* value) {
    return value != nullptr && value->is_array() ? value->size() : 0;
}

// Identifiers go into the request path as one URI component each, so whatever
// they hold cannot reach another endpoint.
std::string path_component(std::string_view text) {
    g_autofree char* escaped = g_uri_escape_string(std::string(text).c_str(), nullptr, FALSE);
    return escaped;
}

class CentreWalk {
  public:
    CentreWalk(relay::HttpClient& http, const Options& options, const CheckSink& sink)
        : m_http(http), m_options(options), m_sink(sink) {}

    std::vector<Check> run() && {
        check_attempts();
        check_unknown_room();
        if (m_options.room_code)
            check_room(*m_options.room_code);
        return std::move(m_checks);
    }

  private:
    Result<relay::CentreAnswer> get(const std::string& path) {
        relay::CentreRequest request;
        request.method = "GET";
        request.url = m_options.base + "public/apps/" + path;
        request.token = m_options.token;
        return m_http.centre_call_blocking(std::move(request));
    }

    void add(std::string name, bool ok, std::string detail) {
        Check check{std::move(name), ok, std::move(detail)};
        if (m_sink)
            m_sink(check);
        m_checks.push_back(std::move(check));
    }

    void check_attempts() {
        auto reply = get("diraz/attempts/");
        add("attempts", has_status(reply, 200),
            "HTTP " + status_text(reply) + " · " + std::to_string(array_size(reply_data(reply))) +
                " attempt(s)");
    }

    void check_unknown_room() {
        auto reply = get("diraz/rooms/" + std::string(unknown_room_code) + "/");
        const json* code = reply.ok() ? member(&reply->body, "code") : nullptr;
        bool ok = has_status(reply, 404) && code != nullptr && *code == "room_not_found";
        add("unknown room", ok, "HTTP " + status_text(reply) + " " + json_text(code));
    }

    void check_room(const std::string& room_code) {
        auto reply = get("diraz/rooms/" + path_component(room_code) + "/");
        const json* data = reply_data(reply);
        add("room", has_status(reply, 200),
            json_text(member_path(data, {"room", "code"})) + " · " +
                json_text(member_path(data, {"room", "test", "title"})) + " · state " +
                json_text(member_path(data, {"room", "state"})) + " · can_join " +
                json_text(member(data, "can_join")) + " · reason " + json_text(member(data, "reason")));

        const json* attempt = member(data, "attempt");
        const json* id = member(attempt, "id");
        if (id != nullptr && id->is_string())
            check_attempt(id->get<std::string>());
    }

    void check_attempt(const std::string& id) {
        const std::string attempt_path = "diraz/attempts/" + path_component(id) + "/";
        auto reply = get(attempt_path);
        const json* data = reply_data(reply);
        add("attempt", has_status(reply, 200),
            "status " + json_text(member(data, "status")) + " · overall " +
                json_text(member_path(data, {"results", "overall", "band"})) + " · writing " +
                json_text(member_path(data, {"results", "writing", "band"})));

        auto package = get(attempt_path + "package/");
        const json* sections = member(reply_data(package), "sections");
        add("package", has_status(package, 200),
            std::to_string(array_size(sections)) + " running section(s)");
        if (sections != nullptr && sections->is_array())
            check_media(*sections);
    }

    // Downloads every medium of every section package, in the order the JSON
    // reader keeps the entries, exactly as the exam screen would.
    void check_media(const json& sections) {
        for (const json& section : sections) {
            const json* media = member(&section, "media");
            if (media == nullptr || !media->is_object())
                continue;
            for (const auto& [name, entry] : media->items()) {
                const json* url = member(&entry, "url");
                std::string address = url != nullptr && url->is_string() ? url->get<std::string>() : "";
                auto bytes = m_http.media_fetch_blocking(std::move(address));
                add("media " + name, bytes.ok(),
                    bytes.ok() ? std::to_string(bytes->size()) + " bytes" : bytes.error());
            }
        }
    }

    relay::HttpClient& m_http;
    const Options& m_options;
    const CheckSink& m_sink;
    std::vector<Check> m_checks;
};

std::size_t count_entries(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    std::size_t count = 0;
    for (auto it = entries; !error && it != fs::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

} // namespace

Options parse_arguments(std::span<const std::string_view> args) {
    Options options;
    if (!args.empty())
        options.base = std::string(args[0]);
    if (!options.base.ends_with('/'))
        options.base += '/';
    if (args.size() > 1)
        options.token = std::string(args[1]);
    if (args.size() > 2)
        options.room_code = std::string(args[2]);
    return options;
}

std::string format_line(const Check& check) {
    return std::string(check.ok ? "ok  " : "FAIL") + " " + check.name + ": " + check.detail;
}

bool all_ok(std::span<const Check> checks) {
    for (const Check& check : checks) {
        if (!check.ok)
            return false;
    }
    return true;
}

std::string_view verdict(std::span<const Check> checks) {
    return all_ok(checks) ? "selftest passed" : "selftest FAILED";
}

std::vector<Check> centre_walk(relay::HttpClient& http, const Options& options, const CheckSink& sink) {
    return CentreWalk(http, options, sink).run();
}

Check library_round_trip(const fs::path& folder) {
    const fs::path library = folder / store::library_file_name;
    auto first = store::atomic_write(library, empty_library);
    store::daily_backup(folder, library);
    auto second = store::atomic_write(library, library_with_record);

    auto text = store::read_file(library);
    std::string read_back = text.ok() && text->has_value() ? **text : std::string();
    std::size_t backups = count_entries(folder / "backups");

    bool ok = first.ok() && second.ok() && read_back.find(R"("x")") != std::string::npos && backups == 1;
    return Check{"record round trip", ok,
                 std::to_string(read_back.size()) + " bytes, " + std::to_string(backups) + " backup"};
}

fs::path scratch_folder(const store::EnvLookup& env, long pid) {
    const char* tmpdir = env("TMPDIR");
    fs::path base = tmpdir != nullptr && *tmpdir != '\0' ? fs::path(tmpdir) : fs::path("/tmp");
    return base / ("corvantel-diraz-selftest-" + std::to_string(pid));
}

Result<void> prepare_scratch(const fs::path& folder) {
    std::error_code ignored;
    fs::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) == 0)
        return {};
    if (errno != EEXIST)
        return make_error(store::os_error_text(errno));

    // Something already has the name. In a shared temporary folder it may be
    // another user's link or folder, which must not be written through; a
    // folder of this user is the leftover of an earlier run with the same
    // process id and is started afresh.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0)
        return make_error(store::os_error_text(errno));
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return make_error("the scratch folder " + store::display_path(folder) +
                          " is not a folder of this user");
    std::error_code error;
    fs::remove_all(folder, error);
    if (error)
        return make_error(error.message());
    if (::mkdir(folder.c_str(), 0700) != 0)
        return make_error(store::os_error_text(errno));
    return {};
}

namespace {

// The round trip in the scratch folder made for this process. A folder that
// could not be made is reported like an unwritable temporary folder: the check
// fails with nothing read back.
Check round_trip_in(const fs::path& scratch, const Result<void>& prepared) {
    if (!prepared.ok())
        return Check{"record round trip", false, "0 bytes, 0 backup"};
    return library_round_trip(scratch);
}

// Only a folder this process made is removed; whatever else held the name is
// left alone.
void remove_scratch(const fs::path& scratch, const Result<void>& prepared) {
    std::error_code ignored;
    if (prepared.ok())
        fs::remove_all(scratch, ignored);
}

} // namespace

int run_suite(relay::HttpClient& http, const Options& options, const fs::path& scratch, std::ostream& out) {
    auto print = [&out](const Check& check) { out << format_line(check) << '\n' << std::flush; };

    auto prepared = prepare_scratch(scratch);
    std::vector<Check> checks = centre_walk(http, options, print);
    checks.push_back(round_trip_in(scratch, prepared));
    print(checks.back());
    remove_scratch(scratch, prepared);

    out << verdict(checks) << '\n' << std::flush;
    return all_ok(checks) ? 0 : 1;
}

int run(std::span<const std::string_view> args, const Context& context) {
    Options options = parse_arguments(args);
    fs::path scratch = scratch_folder(context.env, context.pid);
    auto http = relay::HttpClient::create(context.limits);
    if (!http) {
        // Without a client no centre check can run; the store is still
        // checked so the report says what else works.
        *context.err << "an HTTP client: " << http.error() << '\n';
        auto prepared = prepare_scratch(scratch);
        Check round_trip = round_trip_in(scratch, prepared);
        remove_scratch(scratch, prepared);
        *context.out << format_line(round_trip) << '\n' << "selftest FAILED" << '\n' << std::flush;
        return 1;
    }
    return run_suite(**http, options, scratch, *context.out);
}

int run(std::span<const std::string_view> args) {
    Context context{store::process_environment(), static_cast<long>(::getpid()), &std::cout, &std::cerr, {}};
    return run(args, context);
}

} // namespace diraz::selftest
