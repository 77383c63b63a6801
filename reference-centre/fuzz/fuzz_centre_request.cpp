// Fuzzes the centre's request handling: each input is a few requests (method,
// path with its query, headers, body) handed to the same entry the HTTP server
// hands every request received whole, over a real store in a scratch folder.
// Besides crashes, a thrown exception (which the server would answer with a bare
// 500), a reply of 500 or more (the scratch store never fails) and a JSON reply
// that is not JSON are findings.
//
// An input's requests are split by a line "%%"; each is
//   METHOD PATH[?name=value&...]
//   Name: value          (any number of header lines)
//                        (an empty line)
//   body
// Ids the centre makes at random cannot be guessed, so in a path or header
// ATTEMPT, ASSESSMENT, SESSION and CSRF stand for the last attempt id, assessment
// id, teacher's session cookie and page token an earlier reply of the same
// input gave.

#include "centre.h"
#include "data_set.h"
#include "options.h"
#include "routes.h"
#include "security.h"
#include "startup.h"
#include "teacher.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace diraz::centre;
namespace fs = std::filesystem;

// A request ends at a line holding only %%; the newlines on both sides belong to the separator, so
// a body does not end with the newline before it.
constexpr std::string_view separator = "\n%%\n";
// Requests past the eighth in one input are ignored.
constexpr int max_requests = 8;
constexpr int port = 8151;

// The codes the seeds use.
constexpr const char* candidate_code = "fuzzc-andid-ateab-cdefg";
// The first two codes are the tokens data_set gives the candidates student and named; the teacher
// code's digest is kept as a setting by make_world.
constexpr const char* named_code = "fuzzn-amedc-andid-ateab";
constexpr const char* teacher_code = "teacher-fuzzt-eache-rcode-abcde";

// Everything one fuzzing process answers with; each member after the store is built from
// references to the ones before it, so they are declared in that order.
struct World {
    fs::path scratch;
    std::unique_ptr<Store> store;
    std::unique_ptr<Centre> centre;
    std::unique_ptr<TeacherDesk> teacher;
    std::unique_ptr<Routes> routes;
};

// Made once in LLVMFuzzerInitialize and shared by every input, so what one input stores is still
// there for later inputs.
World* world = nullptr;

// Registered with atexit so the scratch folder goes when the fuzzer exits.
void remove_scratch() {
    if (world) {
        std::error_code ignored;
        fs::remove_all(world->scratch, ignored);
    }
}

// A scratch folder in memory when the system has one, so that the store's syncs stay cheap.
fs::path make_scratch() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why pattern itself is returned.
    std::string pattern =
        (fs::is_directory("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
        "/diraz-fuzz-centre-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::cerr << "cannot make a scratch folder\n";
        std::abort();
    }
    return pattern;
}

// Five rooms of the same test differ in their minute offsets, an invited list naming the candidate
// named, and a manual release, giving requests rooms in several states.
Json data_set() {
    auto room = [](const char* code, int opens, int closes) {
        return Json{{"code", code},
                    {"title", std::string("Room ") + code},
                    {"test", "academic-1"},
                    {"opens_in_minutes", opens},
                    {"closes_in_minutes", closes}};
    };
    Json invited = room("CV-7340", -30, 600);
    invited["invited"] = {"named"};
    Json manual = room("CV-2300", -30, 600);
    manual["release"] = "manual";
    return {
        {"centre", {{"name", "Fuzz Centre"}, {"ai_writing_assessment", true}, {"assessments_per_day", 1000}}},
        {"candidates",
         {{{"id", "student"}, {"name", ""}, {"token", candidate_code}},
          {{"id", "named"}, {"name", "Dilnoza Karimova"}, {"token", named_code}}}},
        {"tests",
         {{"academic-1",
           {{"package", DIRAZ_CENTRE_SOURCE_DIR "/data/academic-1.json"},
            {"media_dir", DIRAZ_CENTRE_MEDIA_DIR}}}}},
        {"rooms",
         {room("CV-4827", -30, 600), room("CV-5150", 120, 360), room("CV-3061", -2000, -1000), invited,
          manual}},
    };
}

// Any setup failure prints what failed and aborts, so no input runs against a partly built world.
template <typename T> T need(diraz::Result<T> result, const char* what) {
    if (!result) {
        std::cerr << what << ": " << result.error() << "\n";
        std::abort();
    }
    return std::move(*result);
}

// The data set is written to the scratch folder, loaded like any data file and its store prepared
// under state; the teacher code's digest is stored before the centre, teacher desk and routes are
// built over that store.
World* make_world() {
    auto* made = new World;
    made->scratch = make_scratch();
    // The temporary stream is flushed and closed at the end of this statement, before
    // load_data_set reads the file.
    std::ofstream(made->scratch / "data.json") << data_set().dump();
    Options options;
    options.state_dir = made->scratch / "state";
    options.data_file = made->scratch / "data.json";
    Clock clock;
    DataSetOptions data_options;
    data_options.started_at = clock.now();
    DataSet data = need(load_data_set(options.data_file, data_options), "the data set");
    made->store = need(prepare_store(options, data), "the store");
    if (!made->store->set_setting("teacher_code_sha256", sha256_hex(teacher_code))) {
        std::cerr << "the teacher code could not be kept\n";
        std::abort();
    }
    CentreSettings settings{3600, 30, 0, test_store_dir(options.state_dir)};
    made->centre = std::make_unique<Centre>(std::move(data), *made->store, clock, settings);
    made->teacher = std::make_unique<TeacherDesk>(*made->centre, *made->store);
    made->routes = std::make_unique<Routes>(*made->centre, *made->teacher);
    return made;
}

// Takes one line off the front of text and drops a single trailing CR; without a newline the whole
// rest is the line. Example: GET /a, CR LF, Host: x gives GET /a and leaves Host: x.
std::string_view take_line(std::string_view& text) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

// Names match without regard to case; a header other than these eight is dropped.
void set_header(HttpRequest& request, std::string_view name, std::string value) {
    auto is = [&](std::string_view other) {
        return name.size() == other.size() &&
               std::equal(name.begin(), name.end(), other.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    if (is("Authorization"))
        request.authorization = std::move(value);
    else if (is("Idempotency-Key"))
        request.idempotency_key = std::move(value);
    else if (is("Cookie"))
        request.cookie = std::move(value);
    else if (is("X-Diraz-Csrf"))
        request.csrf = std::move(value);
    else if (is("Origin"))
        request.origin_header = std::move(value);
    else if (is("Content-Type"))
        request.content_type = std::move(value);
    else if (is("Host"))
        request.host = std::move(value);
    else if (is("X-Forwarded-Proto"))
        request.forwarded_proto = std::move(value);
}

// Everything after the first space is the target, so GET /a HTTP/1.1 yields the path /a HTTP/1.1.
// Of the query only expires and sig are kept, undecoded: /x?sig=ab&expires=9&z=1 gives path /x,
// signature ab and expires 9.
HttpRequest parse_request(std::string_view text) {
    HttpRequest request;
    request.address = "127.0.0.1";
    request.port = port;
    std::string_view first = take_line(text);
    size_t space = first.find(' ');
    request.method = std::string(first.substr(0, space));
    std::string_view target = space == std::string_view::npos ? std::string_view() : first.substr(space + 1);
    size_t question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) {
        std::string_view query = target.substr(question + 1);
        while (!query.empty()) {
            size_t amp = query.find('&');
            std::string_view pair = query.substr(0, amp);
            query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
            size_t equals = pair.find('=');
            std::string_view name = pair.substr(0, equals);
            std::string value(equals == std::string_view::npos ? std::string_view()
                                                               : pair.substr(equals + 1));
            if (name == "expires")
                request.expires = std::move(value);
            else if (name == "sig")
                request.signature = std::move(value);
        }
    }
    // Header lines run to the first empty line; one without a colon is skipped and leading spaces
    // of a value are trimmed.
    while (!text.empty()) {
        std::string_view line = take_line(text);
        if (line.empty())
            break;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        set_header(request, line.substr(0, colon), std::string(value));
    }
    // The body is the rest of the text exactly, CRs included.
    request.body = std::string(text);
    return request;
}

// What earlier replies of one input gave, for the requests after them.
struct Remembered {
    // Each starts empty for every input, so a placeholder used before any reply supplied its value
    // becomes the empty string.
    std::string attempt;
    std::string assessment;
    std::string session;
    std::string csrf;

    // A Set-Cookie value up to its first semicolon becomes the session, the last such header
    // winning. The body is parsed without exceptions; a top-level string csrf is kept, and
    // data.attempt.id is taken as the attempt, else a string data.id as the assessment.
    void learn(const HttpReply& reply) {
        for (const auto& [name, value] : reply.headers)
            if (name == "Set-Cookie")
                session = value.substr(0, value.find(';'));
        Json body = Json::parse(reply.body, nullptr, false);
        if (!body.is_object())
            return;
        if (body.contains("csrf") && body["csrf"].is_string())
            csrf = body["csrf"];
        const Json& data = body.contains("data") ? body["data"] : Json();
        if (!data.is_object())
            return;
        if (data.contains("attempt") && data["attempt"].is_object() && data["attempt"].contains("id") &&
            data["attempt"]["id"].is_string())
            attempt = data["attempt"]["id"];
        else if (data.contains("id") && data["id"].is_string())
            assessment = data["id"];
    }

    void fill(std::string& text) const {
        for (const auto& [word, value] : {std::pair<std::string_view, const std::string&>{"ATTEMPT", attempt},
                                          {"ASSESSMENT", assessment},
                                          {"SESSION", session},
                                          {"CSRF", csrf}}) {
            // The search resumes past the inserted value, so a value that contains the placeholder
            // word is not replaced again.
            for (size_t at = text.find(word); at != std::string::npos;
                 at = text.find(word, at + value.size()))
                text.replace(at, word.size(), value);
        }
    }

    // Only the path, the cookie and the CSRF header are filled; the body and other headers keep
    // placeholders as written.
    void fill(HttpRequest& request) const {
        fill(request.path);
        fill(request.cookie);
        fill(request.csrf);
    }
};

// A status under 100 or of 500 and more, or a JSON reply that is not a file and whose body does
// not parse, aborts with the request and reply printed, which libFuzzer reports as a crash.
void check(const HttpRequest& request, const HttpReply& reply) {
    bool json = reply.content_type.starts_with("application/json");
    bool fault =
        reply.status < 100 || reply.status >= 500 || (json && !reply.file && !Json::accept(reply.body));
    if (fault) {
        std::cerr << request.method << " " << request.path << " answered " << reply.status << ": "
                  << reply.body << "\n";
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world = make_world();
    std::atexit(remove_scratch);
    return 0;
}

// Each request is filled from earlier replies before it is answered, and its own reply is learned
// only afterwards.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    Remembered remembered;
    for (int i = 0; i < max_requests && !input.empty(); ++i) {
        size_t end = input.find(separator);
        HttpRequest request = parse_request(input.substr(0, end));
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + separator.size());
        remembered.fill(request);
        HttpReply reply = world->routes->answer(request);
        check(request, reply);
        remembered.learn(reply);
    }
    return 0;
}
