#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Client;
}

namespace diraz::centre::testing {

using Json = nlohmann::json;

// 2030-03-01T09:00:00Z: the moment the test clock starts at.
inline constexpr std::int64_t t0 = 1'898'586'000'000;
inline constexpr std::int64_t minute = 60'000;

struct Reply {
    int status = 0;
    Json body;
    // False when no HTTP reply came at all (a dropped connection).
    bool answered = false;
};

// A scratch folder that is removed with everything in it at the end of the test.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// The real reference centre as a child process, on a free port, with its state
// in a scratch folder and its clock read from a file the test moves forward.
class CentreProcess {
  public:
    // data: the data set; written to the scratch folder with the test package
    // and media paths filled in where they are missing. The server runs for tests
    // (taking short access codes) unless test_mode is false.
    explicit CentreProcess(Json data, std::vector<std::string> extra_arguments = {},
                           std::vector<std::string> environment = {}, bool test_mode = true);
    ~CentreProcess();
    CentreProcess(const CentreProcess&) = delete;
    CentreProcess& operator=(const CentreProcess&) = delete;

    void set_clock(std::int64_t millis);
    std::int64_t clock() const { return m_clock; }
    void advance(std::int64_t millis) { set_clock(m_clock + millis); }

    // Stops the process (SIGTERM) and starts it again on the same state, with
    // the data set replaced when one is given.
    void restart(std::optional<Json> data = std::nullopt);
    void stop();
    // Ends the process with SIGKILL: no chance to finish anything it was doing.
    void kill_hard();
    // Whether the process ended by itself, with its exit status.
    std::optional<int> exit_status();

    int port() const { return m_port; }
    std::string base() const;
    const std::filesystem::path& state_dir() const { return m_state_dir; }
    const std::filesystem::path& clock_file() const { return m_clock_file; }
    const std::string& output() const { return m_output; }

    Reply get(const std::string& path, const std::string& token);
    Reply post(const std::string& path, const std::string& token, const Json& body = Json::object(),
               const std::string& idempotency = {});
    Reply put(const std::string& path, const std::string& token, const Json& body);
    Reply raw(const std::string& method, const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body);
    // A plain download of a full address, as the application fetches media.
    Reply download(const std::string& url, std::string* bytes = nullptr);

  private:
    void write_data(Json data);
    void start();

    ScratchDir m_scratch;
    std::filesystem::path m_state_dir;
    std::filesystem::path m_clock_file;
    std::filesystem::path m_data_file;
    std::vector<std::string> m_arguments;
    std::vector<std::string> m_environment;
    std::vector<std::string> m_database;
    bool m_test_mode = true;
    std::int64_t m_clock = t0;
    int m_pid = -1;
    int m_port = 0;
    std::string m_output;
};

// A moment as the centre writes times: 2030-03-01T09:00:00Z.
std::string iso(std::int64_t millis);
std::string file_bytes(const std::filesystem::path& file);

// The admin command (for a server run for tests) on the centre's state with the data
// set `data`: its exit status and everything it printed, error output included. Its
// output goes to a pipe, or with on_terminal to a terminal (a pseudo-terminal in raw
// mode, so that the bytes read are the bytes written).
struct AdminOutcome {
    int status = -1;
    std::string output;
};
AdminOutcome admin(const CentreProcess& centre, const std::filesystem::path& data,
                   std::vector<std::string> command, bool on_terminal = false);

// A small test's source ("mini-test", one Listening part); `title` names its one part.
void write_source(const std::filesystem::path& folder, const std::string& title, bool with_key = true);
// Packs files (archive name, file on disk; a name ending in "/" is a folder) into a zip.
bool pack(const std::filesystem::path& archive,
          const std::vector<std::pair<std::string, std::filesystem::path>>& files);

// The demo-like data set the contract tests start from, with times around t0.
Json test_data_set();

inline const std::string student_token = "token-student-3c1f";
inline const std::string named_token = "token-named-9d27";

} // namespace diraz::centre::testing
