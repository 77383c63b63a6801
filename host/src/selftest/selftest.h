#pragma once

#include "relay/http_client.h"
#include "store/data_dir.h"
#include "util/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace diraz::selftest {

// The centre the self-test walks when the command line names none: a test
// centre on this computer.
inline constexpr std::string_view default_base = "http://127.0.0.1:8151/api/v1/";

// The command line after "--selftest", read by position.
struct Options {
    // The centre API base address, always ending in "/".
    std::string base{default_base};
    // Sent as "License <token>" with every centre request; without one the
    // requests carry no Authorization header.
    std::optional<std::string> token;
    // A room code to look up ("CV-4827"); without one the room checks are skipped.
    std::optional<std::string> room_code;
};

Options parse_arguments(std::span<const std::string_view> args);

// One line of the report.
struct Check {
    std::string name;
    bool ok = false;
    std::string detail;
};

// "ok  name: detail" or "FAIL name: detail".
std::string format_line(const Check& check);

// Whether every check passed.
bool all_ok(std::span<const Check> checks);

// "selftest passed" or "selftest FAILED".
std::string_view verdict(std::span<const Check> checks);

// Receives each check as soon as it is decided, so a slow centre shows the
// report line by line.
using CheckSink = std::function<void(const Check&)>;

// Walks the centre API read-only, one request after another, and media
// downloads of the package. A failed check never stops the walk.
std::vector<Check> centre_walk(relay::HttpClient& http, const Options& options, const CheckSink& sink = {});

// Writes, backs up and reads back a library inside `folder`, exercising the
// same atomic write and daily backup as the running program.
Check library_round_trip(const std::filesystem::path& folder);

// The scratch folder of the process: TMPDIR (else "/tmp") joined with
// "corvantel-diraz-selftest-<pid>".
std::filesystem::path scratch_folder(const store::EnvLookup& env, long pid);

// Makes the scratch folder (and its parents) for this process's own use. A
// folder of that name that is already there is used only when it is a real
// directory of this user; a link or someone else's folder in a shared
// temporary folder is refused, so the self-test never writes through it.
Result<void> prepare_scratch(const std::filesystem::path& folder);

// Everything that the process entry needs besides the arguments, so tests can
// run the whole suite in-process.
struct Context {
    store::EnvLookup env;
    long pid = 0;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    relay::Limits limits;
};

// Runs the centre walk and the library round trip, prints one line per check
// and the verdict, and returns the exit status: 0 when every check passed,
// otherwise 1. The scratch folder is made first and removed at the end.
int run_suite(relay::HttpClient& http, const Options& options, const std::filesystem::path& scratch,
              std::ostream& out);

int run(std::span<const std::string_view> args, const Context& context);

// The process entry for "--selftest": the arguments that follow the switch.
int run(std::span<const std::string_view> args);

} // namespace diraz::selftest
