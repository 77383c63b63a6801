#pragma once

#include "centre.h"
#include "guess_brake.h"
#include "teacher.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Which part of the centre answers a request received whole: the API, the
// teacher's page or a media download, with the headers each reply carries and
// how long a reply to a wrong code is held back. No transport here: the HTTP
// server hands every request to Routes::answer, and so does the fuzz target
// over the request handling.
namespace diraz::centre {

struct HttpRequest {
    std::string method;
    // The path as sent, percent-decoded, without its query.
    std::string path;
    // The headers the centre reads (empty when absent).
    std::string authorization;
    std::string idempotency_key;
    std::string cookie;
    std::string csrf;
    std::string origin_header;
    std::string content_type;
    std::string host;
    std::string forwarded_proto;
    // The query's arguments of a media address.
    std::string expires;
    std::string signature;
    std::string body;
    // A teacher's upload, streamed to this file as it arrived (the body stays empty).
    std::filesystem::path upload;
    // The client's address, for the slow-down of wrong codes.
    std::string address;
    // The port the server listens on, for a request without a usable Host header.
    int port = 0;
};

struct HttpReply {
    int status = 200;
    std::string content_type = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::filesystem::path> file;
    // Headers go out and the connection closes before the promised body.
    bool drop = false;
    // How long the reply is held back (to a wrong code).
    std::chrono::milliseconds hold{0};
};

HttpReply json_reply(int status, const Json& body);
Json error_body(const std::string& code, const std::string& message);

// Scheme, host and port the client used, for the media addresses: only a plain
// host and port from the Host header, and https when the centre's own TLS proxy
// says the request came over it (the server listens on loopback only).
std::string request_origin(const HttpRequest& request);

class Routes {
  public:
    Routes(Centre& centre, TeacherDesk& teacher) : m_centre(centre), m_teacher(teacher) {}

    HttpReply answer(const HttpRequest& request);

    // Whether a request's body is a test for the teacher's page, streamed to disk.
    static bool is_upload(const HttpRequest& request);
    // Looked at once an upload's headers are in, before a byte of it is kept: a
    // refusal (no session, a wrong token, another site), or none when it may go on.
    std::optional<HttpReply> admit_upload(const HttpRequest& request);
    // A new file in the test store for an upload to stream into.
    std::filesystem::path upload_file() const { return m_teacher.upload_file(); }

  private:
    Centre& m_centre;
    TeacherDesk& m_teacher;
    GuessBrake m_brake;
};

} // namespace diraz::centre
