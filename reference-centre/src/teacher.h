#pragma once

#include "centre.h"
#include "store.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

// The teacher's page without its transport: the page's files, signing in with
// the teacher code, the rooms with their candidates, and releasing results.
// The HTTP server hands every request under /teacher here.
namespace diraz::centre {

struct TeacherRequest {
    std::string method;
    // The whole path, "/teacher/…", already percent-decoded.
    std::string path;
    // Headers as the browser sent them (empty when absent).
    std::string cookie;
    std::string csrf;
    std::string origin_header;
    std::string content_type;
    std::string body;
    // Scheme, host and port the browser used ("https://exam.centre.example").
    std::string origin;
    // A test packed as a zip, streamed to this file as it arrived (POST /teacher/api/tests).
    std::filesystem::path upload;
};

struct TeacherReply {
    int status = 200;
    std::string content_type;
    std::string body;
    // A Set-Cookie header to send, when not empty.
    std::string set_cookie;
};

inline constexpr const char* teacher_cookie_name = "diraz_teacher";

class TeacherDesk {
  public:
    TeacherDesk(const Centre& centre, Store& store);

    TeacherReply handle(const TeacherRequest& request);

    // Whether a request's body is a test to stream to disk: the upload's address.
    static bool is_upload(const std::string& method, const std::string& path);
    // Looked at once the headers are in, before a byte of an upload is kept: a refusal
    // (no session, a wrong token, another site), or none when the body may be streamed.
    std::optional<TeacherReply> admit_upload(const TeacherRequest& request);
    // A new file in the test store for an upload to stream into.
    std::filesystem::path upload_file() const;

  private:
    struct Session {
        // Every change must carry this token in a header, which another site's page cannot send.
        std::string csrf;
        // The teacher code's digest when the session began: a new code ends older sessions.
        std::string code_digest;
        std::chrono::steady_clock::time_point expires;
    };

    // The session the request's cookie names, when it is still good.
    std::optional<Session> session_of(const TeacherRequest& request);
    TeacherReply sign_in(const TeacherRequest& request);
    TeacherReply sign_out(const TeacherRequest& request);
    TeacherReply rooms();
    TeacherReply room(const std::string& code);
    TeacherReply release(const std::string& code);
    // The session every address of the page's data needs, and for a change the page's
    // token and origin besides: the refusal, or none.
    std::optional<TeacherReply> admit(const TeacherRequest& request, bool reading);
    TeacherReply tests();
    TeacherReply import_upload(const TeacherRequest& request);
    TeacherReply create_room(const TeacherRequest& request);
    TeacherReply add_candidates(const std::string& code, const TeacherRequest& request);
    TeacherReply close_room(const std::string& code);

    const Centre& m_centre;
    Store& m_store;
    std::mutex m_mutex;
    // Keyed by the SHA-256 of the session token: the token itself lives only in the browser's cookie.
    std::map<std::string, Session> m_sessions;
};

} // namespace diraz::centre
