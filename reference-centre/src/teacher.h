#pragma once

#include "centre.h"
#include "store.h"

#include <chrono>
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

    const Centre& m_centre;
    Store& m_store;
    std::mutex m_mutex;
    // Keyed by the SHA-256 of the session token: the token itself lives only in the browser's cookie.
    std::map<std::string, Session> m_sessions;
};

} // namespace diraz::centre
