#pragma once

#include "clock.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The centre's configuration, read from the data file at start-up: the centre,
// its candidates and their access tokens, the test packages and the rooms.
namespace diraz::centre {

using Json = nlohmann::json;

struct CentreInfo {
    std::string name;
    bool ai_writing_assessment = true;
    // Writing assessments one candidate may start per day (UTC).
    int assessments_per_day = 50;
};

struct Candidate {
    std::string id;
    // The name the centre knows; empty when the candidate types it when joining.
    std::string name;
    // Tokens are kept as SHA-256 digests so that the running server holds no
    // usable copy of them beyond the request that presents one.
    std::string token_sha256;
};

struct TestPackage {
    std::string id;
    // The whole document, answer keys and explanations included.
    Json document;
    std::filesystem::path media_dir;
};

struct RoomSection {
    std::string section;
    double minutes = 0;
    double review_minutes = 0;
};

enum class Release { OnSubmit, AfterClose, Manual };

struct Room {
    std::string code;
    std::string title;
    std::string test_id;
    // The imported version of the test the room was made with; none: the data set's test.
    std::optional<long long> test_version;
    Millis opens_at = 0;
    // When the room closes: the time it was made with, or the moment a teacher closed it early.
    Millis closes_at = 0;
    bool closed_early = false;
    bool cancelled = false;
    // Candidate ids; none means every candidate of the centre may join.
    std::optional<std::vector<std::string>> invited;
    bool pause_allowed = false;
    bool replay_allowed = false;
    Release release = Release::OnSubmit;
    // For the manual policy: whether the teacher has released the results.
    bool released = false;
    std::vector<RoomSection> sections;
};

struct DataSet {
    CentreInfo centre;
    std::vector<Candidate> candidates;
    std::map<std::string, TestPackage> tests;
    std::vector<Room> rooms;

    const Room* room(std::string_view code) const;
    const Candidate* candidate_by_token(std::string_view token) const;
    const Candidate* candidate_by_id(std::string_view id) const;
    const TestPackage* test(std::string_view id) const;
};

struct DataSetOptions {
    // Replaces the first candidate's token (command line or environment).
    std::optional<std::string> token_override;
    // Replaces every test's media folder.
    std::optional<std::filesystem::path> media_dir;
    // Rooms may give their window relative to this moment.
    Millis started_at = 0;
    // Access codes shorter than the centre's own are taken (a server run for tests).
    bool short_codes_taken = false;
};

Result<DataSet> load_data_set(const std::filesystem::path& file, const DataSetOptions& options);

std::string release_name(Release release);

// The answering time of a section from its content: missing, zero or not a
// number gives 30 minutes for listening and 60 for the others.
double content_minutes(std::string_view section, const Json& content);
// Listening's review time: missing or null gives 2; other sections have none.
double content_review_minutes(std::string_view section, const Json& content);

} // namespace diraz::centre
