/*
 * Runs the reference centre executable as a child process and talks to it over HTTP on the
 * loopback address. CentreProcess owns a ScratchDir that holds the state folder, the data set file
 * and a clock file. The constructor writes the clock and the data before start() spawns the server
 * and reads its merged output until the server announces its port. restart() stops the server, can
 * rewrite the data, and starts it again on the same state. Each request helper opens a fresh
 * httplib client on the recorded port and turns the result into a Reply. The free helpers build
 * data sets, source folders and zip archives, and run the admin subcommand against a centre's
 * state.
 */
#include "centre_process.h"

#include <httplib.h>
#include <libpq-fe.h>
#include <zip.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace diraz::centre::testing {

namespace {

// A request that got no HTTP reply at all (refused connection, timeout, dropped socket) leaves
// answered false, status 0 and a null body. Parsing with exceptions off turns a non-JSON body into
// a discarded value instead of throwing, so a test comparing members of an HTML or empty body
// fails its check rather than aborting.
Reply to_reply(const httplib::Result& result) {
    Reply reply;
    if (!result)
        return reply;
    reply.answered = true;
    reply.status = result->status;
    reply.body = Json::parse(result->body, nullptr, false);
    return reply;
}

// An empty token sends no Authorization header at all, which is how the tests reach the
// missing-token case. Otherwise the header is the scheme word "License", one space, then the
// token.
httplib::Headers auth(const std::string& token) {
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "License " + token);
    return headers;
}

} // namespace

// Drops the milliseconds in the integer division and formats in UTC, so t0 + 1500 gives the same
// text as t0. The server's own replies carry milliseconds (".000Z"), so this form only suits the
// times written into the data set.
std::string iso(std::int64_t millis) {
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    // The fixed format is 20 characters plus the terminator, well inside 32.
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

// Reads the whole file in binary mode. A file that cannot be opened yields an empty string and no
// exception.
std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The argv entries point into `arguments`, so that vector must stay unchanged until posix_spawn
// has returned. The fixed words come first and the caller's command words are appended after
// --test-mode.
AdminOutcome admin(const CentreProcess& centre, const std::filesystem::path& data,
                   std::vector<std::string> command, bool on_terminal) {
    std::vector<std::string> arguments = {
        DIRAZ_CENTRE_EXECUTABLE, "admin",      "--state", centre.state_dir().string(), "--data",
        data.string(),           "--test-mode"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    // posix_spawn needs a null-terminated array of mutable char pointers.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int fds[2];
    // With a pseudo-terminal, fds[0] is the master the parent reads and fds[1] is the slave the
    // child writes. Raw mode stops the line discipline from translating newlines, so the bytes
    // read match the bytes written.
    if (on_terminal) {
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&fds[0], &fds[1], nullptr, &raw, nullptr) != 0)
            return {};
        // Close-on-exec on both ends means the child keeps only the copies that dup2 puts on
        // stdout and stderr.
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout and stderr share one write end, so messages interleave in the order the child writes
    // them.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its own copy of the write end at once. Without this, read would never see
    // end-of-file after the child exits.
    close(fds[1]);
    AdminOutcome outcome;
    char buffer[4096];
    ssize_t got = 0;
    // Reading stops when read returns zero or a negative value. If the spawn failed, nothing is
    // read at all.
    while (spawned == 0 && (got = read(fds[0], buffer, sizeof buffer)) > 0)
        outcome.output.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    // status stays -1 when the spawn failed or the child ended by a signal. Only a normal exit
    // records its exit code.
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    return outcome;
}

// Writes a fixed one-part Listening test. With with_key false the answer line is left out.
// create_directories does nothing when the folder already exists.
void write_source(const std::filesystem::path& folder, const std::string& title, bool with_key) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "test.txt") << "id: mini-test\ntitle: Mini test\nvariant: general\n"
                                          "listening: 10 minutes\n";
    std::ofstream(folder / "listening.txt") << "# Part 1: " << title << "\naudio: call.ogg\n\n## completion\n"
                                            << "word limit: 1\n\n1. Name: ____\n"
                                            << (with_key ? "answer: Farrant\n" : "");
    // The audio is copied from the file beside the media folder. Overwriting lets the same folder
    // be written twice.
    std::filesystem::copy_file(DIRAZ_CENTRE_MEDIA_DIR "/../soundcheck.ogg", folder / "call.ogg",
                               std::filesystem::copy_options::overwrite_existing);
}

// ZIP_TRUNCATE empties an archive that already exists. On any failure zip_discard drops the
// pending changes and false comes back.
bool pack(const std::filesystem::path& archive,
          const std::vector<std::pair<std::string, std::filesystem::path>>& files) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    for (const auto& [name, file] : files) {
        // A name ending in '/' adds only a folder entry; the paired path is ignored.
        if (name.back() == '/') {
            if (zip_dir_add(zip, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
                zip_discard(zip);
                return false;
            }
            continue;
        }
        // Length -1 takes the file from the offset to its end. The file is read when the archive
        // is written, so it must still exist at zip_close.
        zip_source_t* source = zip_source_file(zip, file.c_str(), 0, -1);
        if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_discard(zip);
            return false;
        }
    }
    // Nothing reaches the disk before zip_close, so its result decides whether the whole archive
    // was written.
    return zip_close(zip) == 0;
}

// mkdtemp replaces the XXXXXX in place inside the string's buffer and creates a uniquely named
// folder. m_path then takes the modified pattern.
ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "diraz-centre-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder");
    m_path = pattern;
}

// Errors are swallowed so the destructor never throws.
ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// Builds eight rooms, all on academic-1, with their times given in minutes relative to t0. For
// example, the open room opens 30 minutes before t0 and closes 600 minutes after it; the closed
// room ended 1000 minutes before t0. Rooms with no "release" or "sections" member take the
// server's defaults.
Json test_data_set() {
    auto room = [](const std::string& code, std::int64_t opens, std::int64_t closes) {
        return Json{{"code", code},
                    {"title", "Room " + code},
                    {"test", "academic-1"},
                    {"opens_at", iso(opens)},
                    {"closes_at", iso(closes)}};
    };
    Json open = room("CV-4827", t0 - 30 * minute, t0 + 600 * minute);
    open["listening_policy"] = {{"pause_allowed", false}, {"replay_allowed", true}};
    Json upcoming = room("CV-5150", t0 + 120 * minute, t0 + 360 * minute);
    Json closed = room("CV-3061", t0 - 2000 * minute, t0 - 1000 * minute);
    // The cancelled room has the same times as the open one, so only the cancelled flag sets it
    // apart.
    Json cancelled = room("CV-6000", t0 - 30 * minute, t0 + 600 * minute);
    cancelled["cancelled"] = true;
    Json invited = room("CV-7340", t0 - 30 * minute, t0 + 600 * minute);
    // Only the candidate with id "named" is on this room's list, so the student token is refused
    // here.
    invited["invited"] = {"named"};
    invited["sections"] = {"reading", "writing"};
    Json after_close = room("CV-2200", t0 - 30 * minute, t0 + 300 * minute);
    after_close["release"] = "after_close";
    after_close["sections"] = {"reading"};
    Json manual = room("CV-2300", t0 - 30 * minute, t0 + 300 * minute);
    manual["release"] = "manual";
    manual["sections"] = {"reading"};
    // This room closes 10 minutes after t0, before a listening section could run its full time.
    Json short_window = room("CV-2400", t0 - 30 * minute, t0 + 10 * minute);
    short_window["sections"] = {"listening", "reading"};
    // The "student" candidate has an empty name and must type one when joining. The "named"
    // candidate has a stored name. The package and media paths come from build-time macros.
    return {
        {"centre", {{"name", "Test Centre"}, {"ai_writing_assessment", true}, {"assessments_per_day", 3}}},
        {"candidates",
         {{{"id", "student"}, {"name", ""}, {"token", student_token}},
          {{"id", "named"}, {"name", "Dilnoza Karimova"}, {"token", named_token}}}},
        {"tests",
         {{"academic-1",
           {{"package", DIRAZ_CENTRE_SOURCE_DIR "/data/academic-1.json"},
            {"media_dir", DIRAZ_CENTRE_MEDIA_DIR}}}}},
        {"rooms", {open, upcoming, closed, cancelled, invited, after_close, manual, short_window}},
    };
}

// m_scratch is declared first among the members, so the scratch folder exists before these paths
// are formed. The clock file and the data file must exist before start(), because the server reads
// both at launch. The constructor does not throw when the server never announces a port; port()
// then stays 0.
CentreProcess::CentreProcess(Json data, std::vector<std::string> extra_arguments,
                             std::vector<std::string> environment, bool test_mode)
    : m_arguments(std::move(extra_arguments)), m_environment(std::move(environment)), m_test_mode(test_mode) {
    m_state_dir = m_scratch.path() / "state";
    m_clock_file = m_scratch.path() / "clock";
    m_data_file = m_scratch.path() / "data.json";
    set_clock(t0);
    write_data(std::move(data));
    start();
}

// Members are destroyed after this body runs, so the scratch folder is removed only after the
// process has ended.
CentreProcess::~CentreProcess() {
    stop();
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before any later start().
void CentreProcess::write_data(Json data) {
    std::ofstream(m_data_file) << data.dump(2);
}

void CentreProcess::set_clock(std::int64_t millis) {
    // m_clock keeps the last value written, which advance() adds to.
    m_clock = millis;
    // Written beside the file and renamed over it, so the server never reads half a number.
    std::filesystem::path temporary = m_clock_file;
    temporary += ".tmp";
    std::ofstream(temporary) << millis;
    std::filesystem::rename(temporary, m_clock_file);
}

// Before a successful start, or after a failed one, the address carries port 0.
std::string CentreProcess::base() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/api/v1/";
}

namespace {

// With DIRAZ_CENTRE_TEST_POSTGRES set (by with-postgres.sh), every centre gets a
// new PostgreSQL database of its own instead of SQLite in its state folder.
std::vector<std::string> database_arguments(const std::filesystem::path& scratch) {
    // An unset variable, or one set to an empty value, keeps the server on its default storage.
    const char* server = std::getenv("DIRAZ_CENTRE_TEST_POSTGRES");
    if (!server || !*server)
        return {};
    // Each character that is not a letter or digit becomes '_', and letters are lowercased. For
    // example, a folder "diraz-centre-test-Ab12Cd" gives "centre_diraz_centre_test_ab12cd".
    // PostgreSQL folds unquoted names to lower case, so the name created and the dbname passed
    // later agree.
    std::string name = "centre_";
    for (char c : scratch.filename().string())
        name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                                   : '_');
    // Connects to the "postgres" maintenance database, because the target database does not exist
    // yet.
    PGconn* admin = PQconnectdb((std::string(server) + " dbname=postgres").c_str());
    if (PQstatus(admin) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot reach the test PostgreSQL: ") + PQerrorMessage(admin));
    // The name is made of letters, digits and underscores only, so it can stand in the statement.
    PGresult* result = PQexec(admin, ("CREATE DATABASE " + name).c_str());
    // A database that already exists counts as created, so a leftover one with the same name is
    // reused.
    bool created = PQresultStatus(result) == PGRES_COMMAND_OK ||
                   std::string(PQresultErrorMessage(result)).find("already exists") != std::string::npos;
    PQclear(result);
    PQfinish(admin);
    if (!created)
        throw std::runtime_error("cannot create the test database " + name);
    // The server gets the caller's connection string with the new database name appended.
    return {"--database", std::string(server) + " dbname=" + name};
}

} // namespace

// m_database is filled only on the first start, so a restart reuses the same database and keeps
// its state, as the state folder does with SQLite.
void CentreProcess::start() {
    if (m_database.empty())
        m_database = database_arguments(m_scratch.path());
    // Port 0 lets the system pick a free port, which the server then prints. The caller's extra
    // arguments come last, after the fixed ones, the database and --test-mode.
    std::vector<std::string> arguments = {DIRAZ_CENTRE_EXECUTABLE,
                                          "--port",
                                          "0",
                                          "--state",
                                          m_state_dir.string(),
                                          "--data",
                                          m_data_file.string(),
                                          "--clock-file",
                                          m_clock_file.string()};
    arguments.insert(arguments.end(), m_database.begin(), m_database.end());
    if (m_test_mode)
        arguments.push_back("--test-mode");
    arguments.insert(arguments.end(), m_arguments.begin(), m_arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The inherited environment without the token and without the variables the
    // test sets itself, which would otherwise be read from their first entry.
    auto replaced = [&](std::string_view entry) {
        // The name keeps its '=', so "HOME=/x" gives "HOME=". An entry with no '=' makes find
        // return npos, and npos + 1 wraps to 0. The name is then empty and matches every entry the
        // test supplies.
        std::string_view name = entry.substr(0, entry.find('=') + 1);
        if (name == "DIRAZ_CENTRE_TOKEN=")
            return true;
        // Prefix test: rfind at position 0 checks whether the test's own entry starts with this
        // name.
        return std::any_of(m_environment.begin(), m_environment.end(),
                           [&](const std::string& own) { return own.rfind(name, 0) == 0; });
    };
    // The inherited entries that survive the filter go first and the test's own entries follow, so
    // each name appears only once.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!replaced(*entry))
            environment.emplace_back(*entry);
    environment.insert(environment.end(), m_environment.begin(), m_environment.end());
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // Close-on-exec keeps other children from holding the write end open. The dup2'd copies in the
    // child are not affected.
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets read return 0 when the server exits before announcing a
    // port, which ends the wait loop early.
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        throw std::runtime_error("cannot start the reference centre");
    }
    m_pid = pid;
    // Output and port are reset on every start, so after a restart they describe the new run only.
    m_output.clear();
    m_port = 0;
    // Waits for the one line the server prints once it accepts requests.
    const std::string marker = "listening on http://127.0.0.1:";
    // The whole wait is capped at 20 seconds. Each poll waits at most 200 ms, so the deadline is
    // checked often.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd item{pipe_fds[0], POLLIN, 0};
        // A timeout or an interrupted poll only goes round the loop again.
        if (poll(&item, 1, 200) <= 0)
            continue;
        char buffer[512];
        ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        // End-of-file means the server exited first. The port stays 0, m_output holds its message,
        // and exit_status() can then reap it.
        if (got <= 0)
            break;
        m_output.append(buffer, static_cast<size_t>(got));
        auto at = m_output.find(marker);
        // The newline after the marker is awaited so the port digits are never cut between two
        // reads. For example, "...:4" followed by "3817\n" would otherwise parse as 4.
        if (at != std::string::npos && m_output.find('\n', at) != std::string::npos) {
            // stoi reads the leading digits and stops at the '/' or newline that follows.
            m_port = std::stoi(m_output.substr(at + marker.size()));
            break;
        }
    }
    // Anything the server prints after its announcement is not collected into m_output.
    close(pipe_fds[0]);
}

// SIGTERM, then a blocking wait. Setting m_pid to -1 makes a second call, or a later kill_hard, do
// nothing.
void CentreProcess::stop() {
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

// The same as stop() but with SIGKILL, which the process cannot catch.
void CentreProcess::kill_hard() {
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

// Blocks until the process ends, so it suits a server that failed to start. It returns nullopt
// when there is no process or the wait fails, and -1 when the process ended by a signal.
std::optional<int> CentreProcess::exit_status() {
    if (m_pid <= 0)
        return std::nullopt;
    int status = 0;
    // A successful wait reaps the child, so a second call returns nullopt.
    pid_t done = waitpid(m_pid, &status, 0);
    if (done != m_pid)
        return std::nullopt;
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The data is rewritten while no server runs, so the new server reads it at startup. The state
// folder and the clock file are left alone.
void CentreProcess::restart(std::optional<Json> data) {
    stop();
    if (data)
        write_data(std::move(*data));
    start();
}

// Paths are relative to /api/v1/public/apps/. Each call builds a new client, so no connection is
// reused between requests.
Reply CentreProcess::get(const std::string& path, const std::string& token) {
    httplib::Client client("127.0.0.1", m_port);
    return to_reply(client.Get(("/api/v1/public/apps/" + path).c_str(), auth(token)));
}

Reply CentreProcess::post(const std::string& path, const std::string& token, const Json& body,
                          const std::string& idempotency) {
    httplib::Client client("127.0.0.1", m_port);
    httplib::Headers headers = auth(token);
    // The header is sent only when a key is given.
    if (!idempotency.empty())
        headers.emplace("Idempotency-Key", idempotency);
    return to_reply(
        client.Post(("/api/v1/public/apps/" + path).c_str(), headers, body.dump(), "application/json"));
}

Reply CentreProcess::put(const std::string& path, const std::string& token, const Json& body) {
    httplib::Client client("127.0.0.1", m_port);
    return to_reply(
        client.Put(("/api/v1/public/apps/" + path).c_str(), auth(token), body.dump(), "application/json"));
}

// Only the given headers are sent; no token is added. The body goes out with the JSON content type
// for POST, PUT and DELETE.
Reply CentreProcess::raw(const std::string& method, const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::string& body) {
    httplib::Client client("127.0.0.1", m_port);
    httplib::Headers list(headers.begin(), headers.end());
    std::string full = "/api/v1/public/apps/" + path;
    if (method == "GET")
        return to_reply(client.Get(full.c_str(), list));
    if (method == "POST")
        return to_reply(client.Post(full.c_str(), list, body, "application/json"));
    if (method == "PUT")
        return to_reply(client.Put(full.c_str(), list, body, "application/json"));
    // Any method other than GET, POST or PUT is sent as DELETE.
    return to_reply(client.Delete(full.c_str(), list, body, "application/json"));
}

// Takes a full address as the server hands it out, for example a media URL.
Reply CentreProcess::download(const std::string& url, std::string* bytes) {
    const std::string origin = "http://127.0.0.1:" + std::to_string(m_port);
    // An address outside this centre's origin gets an unanswered Reply and no request is made.
    if (url.rfind(origin, 0) != 0)
        return {};
    httplib::Client client("127.0.0.1", m_port);
    auto result = client.Get(url.substr(origin.size()).c_str());
    Reply reply;
    if (!result)
        return reply;
    reply.answered = true;
    reply.status = result->status;
    // The raw bytes are copied before parsing. Binary media then parses to a discarded value,
    // while error replies parse as JSON.
    if (bytes)
        *bytes = result->body;
    reply.body = Json::parse(result->body, nullptr, false);
    return reply;
}

} // namespace diraz::centre::testing
