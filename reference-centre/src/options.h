#pragma once

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace diraz::centre {

enum class FaultKind { ServerError, RateLimited, Hang, Drop, Delay };

struct FaultOptions {
    // The share of requests, from 0 to 1, that meet a fault.
    double rate = 0;
    std::vector<FaultKind> kinds = {FaultKind::ServerError, FaultKind::RateLimited, FaultKind::Hang,
                                    FaultKind::Drop};
    std::uint64_t seed = 1;
    int delay_ms = 1500;
    int hang_seconds = 120;
};

struct Options {
    int port = 8151;
    std::filesystem::path state_dir;
    std::filesystem::path data_file;
    std::optional<std::filesystem::path> media_dir;
    std::optional<std::string> token;
    std::optional<std::filesystem::path> clock_file;
    // A PostgreSQL connection string; none keeps the records in SQLite in the state folder.
    std::optional<std::string> database;
    // Requests are served by this many threads; more wait in a bounded queue.
    int threads = 64;
    int media_expires_in = 3600;
    int grace_seconds = 30;
    int assess_seconds = 4;
    FaultOptions fault;
    // A server run for tests: access codes shorter than the centre's own are taken.
    bool test_mode = false;
    bool help = false;
};

// Reads the command line; the environment supplies the token when the command
// line does not. The default data file is the demo data set of this source tree.
// The environment supplies the database connection string the same way.
Result<Options> parse_options(const std::vector<std::string>& arguments, const char* environment_token,
                              const std::filesystem::path& default_data_file,
                              const char* environment_database = nullptr);

std::string usage_text();

} // namespace diraz::centre
