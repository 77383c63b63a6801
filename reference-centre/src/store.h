#pragma once

#include "data_set.h"
#include "state.h"
#include "util/result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Where the centre keeps what it records: rooms and candidates (from the data
// set and from the admin command), attempts with their sections and answers, and
// writing assessments. Every method is safe to call from any thread, and every
// change is one transaction, committed before the method returns.
namespace diraz::centre {

// What a change to an attempt touched, so that only that is written.
struct AttemptChange {
    // The attempt's own fields or any section's state, deadline or hand-in time.
    bool attempt = false;
    // The section whose answers, change number and saved time were replaced.
    std::optional<std::string> answers_of;
};

// One imported version of a test (admin import-test, the teacher's page).
struct TestVersion {
    std::string id;
    long long version = 0;
    std::string title;
    std::string variant;
    Millis imported_at = 0;
};

struct ReleasedRoom {
    bool found = false;
    bool manual = false;
};

enum class CandidatesAdded { Added, NoRoom, DataSetRoom };

struct ClosedRoom {
    bool found = false;
    // Only an open room is closed early; an upcoming or finished one is left as it is.
    bool was_open = false;
};

class Store {
  public:
    virtual ~Store() = default;

    // Writes the data set's candidates and rooms, replacing those an earlier
    // data set wrote; rooms and candidates the admin command added stay, and so
    // does a release the teacher gave.
    virtual Result<void> sync_data_set(const DataSet& data) = 0;
    // A candidate by the SHA-256 digest of the access code.
    virtual Result<std::optional<Candidate>> candidate_by_digest(const std::string& token_sha256) = 0;
    // Every candidate's id and name, without the digest, for the teacher's page.
    virtual Result<std::vector<Candidate>> candidates() = 0;
    virtual Result<std::optional<Room>> room(const std::string& code) = 0;
    virtual Result<std::vector<Room>> rooms() = 0;
    // False when a room with that code exists already.
    virtual Result<bool> add_room(const Room& room) = 0;
    // Adds candidates and puts them on the room's invitation list (a room open to every
    // candidate stays open), all or none; none for a room of the data set or no room.
    virtual Result<CandidatesAdded> add_candidates(const std::vector<Candidate>& candidates,
                                                   const std::string& room_code) = 0;
    virtual Result<ReleasedRoom> release_room(const std::string& code) = 0;
    // Closes an open room at `at`, before its closing time; the room then reads as closed
    // from that moment, for a room of the data set too, after any restart.
    virtual Result<ClosedRoom> close_room(const std::string& code, Millis at) = 0;

    // Records the next version of a test with its package (the compiled JSON).
    // place_media is called inside the transaction with the new version number
    // and puts the test's media where that version's media live; when it fails
    // nothing is recorded. Returns the version.
    virtual Result<long long> add_test_version(const TestVersion& test, const std::string& package,
                                               const std::function<Result<void>(long long)>& place_media) = 0;
    // Every imported version, by id and then version.
    virtual Result<std::vector<TestVersion>> test_versions() = 0;
    // The package of one version, or none.
    virtual Result<std::optional<std::string>> test_package(const std::string& id, long long version) = 0;

    // The candidate's attempts in the order they were made.
    virtual Result<std::vector<std::string>> attempt_ids(const std::string& candidate_id) = 0;
    virtual Result<std::optional<std::string>> attempt_in_room(const std::string& room_code,
                                                               const std::string& candidate_id) = 0;
    // False when the candidate already has an attempt in that room.
    virtual Result<bool> insert_attempt(const Attempt& attempt) = 0;
    // Reads the candidate's attempt with its room (none when the room is gone),
    // lets change alter the attempt and writes what the change says it touched,
    // in one transaction that keeps other writers of the attempt out. Returns
    // the attempt as it now is; none when there is no such attempt of this
    // candidate. The change must not call the store.
    using AttemptEdit = std::function<AttemptChange(Attempt&, const std::optional<Room>&)>;
    virtual Result<std::optional<Attempt>>
    update_attempt(const std::string& id, const std::string& candidate_id, const AttemptEdit& change) = 0;
    virtual Result<std::vector<Attempt>> room_attempts(const std::string& room_code) = 0;

    virtual Result<std::optional<Assessment>> assessment_by_ref(const std::string& candidate_id,
                                                                const std::string& client_ref) = 0;
    virtual Result<std::optional<Assessment>> assessment(const std::string& id,
                                                         const std::string& candidate_id) = 0;
    virtual Result<int> assessments_between(const std::string& candidate_id, Millis from, Millis to) = 0;
    // False when the candidate used that client reference before.
    virtual Result<bool> insert_assessment(const Assessment& assessment) = 0;

    // The writing assessment records made so far, by the digest of what was assessed.
    virtual Result<std::vector<std::pair<std::string, Json>>> assessment_records() = 0;
    // Keeps a record made; one kept under the same digest before stays.
    virtual Result<void> keep_assessment_record(const std::string& digest, const Json& record) = 0;

    // Everything recorded, for the JSON view and the import.
    virtual Result<State> snapshot() = 0;
    // Writes attempts and assessments of an older state file, in one transaction.
    virtual Result<void> import(const State& state) = 0;
    // Whether nothing has been recorded yet (no attempt, no assessment).
    virtual Result<bool> empty() = 0;

    virtual Result<std::optional<std::string>> setting(const std::string& name) = 0;
    virtual Result<void> set_setting(const std::string& name, const std::string& value) = 0;

    // Counts the changes this process committed; the JSON view is rewritten when it moves.
    virtual unsigned long long changes() const = 0;
};

// The SQLite database in the state folder (created with its schema when missing).
Result<std::unique_ptr<Store>> open_sqlite_store(const std::filesystem::path& file);
// A PostgreSQL database, from a connection string ("postgresql://…" or "host=… dbname=…").
Result<std::unique_ptr<Store>> open_postgres_store(const std::string& connection);

// SQLite's online backup of a live database into a new file.
Result<void> backup_sqlite(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace diraz::centre
