/*
 * Keeps the centre's rooms, candidates, attempts with their sections and saved answers,
 * assessments, imported tests and settings in an SQL database behind the Store interface, through
 * one Connection. make_store runs the migration entries the database has not yet taken, and only
 * then hands the store out. Reads and most writes take m_mutex and run one statement at a time,
 * with writes inside transaction(). Attempt and assessment inserts and attempt edits go through
 * grouped() instead, which gathers the changes of concurrent callers into one commit with a
 * savepoint each. Row helpers turn column text into typed records, and absent or unreadable values
 * fall back to zero, empty or a default.
 */
#include "sql_store.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>

namespace diraz::centre::sql {

namespace {

// Each entry brings the schema from the version before it to its own number.
// Entries are only ever added at the end: a database records the last one it
// took, and a newer centre runs the rest on start.
const std::vector<std::vector<std::string>> migrations = {
    {
        R"(CREATE TABLE rooms (
             code TEXT PRIMARY KEY,
             title TEXT NOT NULL,
             test_id TEXT NOT NULL,
             opens_at BIGINT NOT NULL,
             closes_at BIGINT NOT NULL,
             cancelled INTEGER NOT NULL,
             invited TEXT,
             pause_allowed INTEGER NOT NULL,
             replay_allowed INTEGER NOT NULL,
             release_policy TEXT NOT NULL,
             released INTEGER NOT NULL,
             released_by_teacher INTEGER NOT NULL DEFAULT 0,
             sections TEXT NOT NULL,
             source TEXT NOT NULL))",
        R"(CREATE TABLE candidates (
             id TEXT PRIMARY KEY,
             name TEXT NOT NULL,
             token_sha256 TEXT NOT NULL UNIQUE,
             source TEXT NOT NULL))",
        R"(CREATE TABLE attempts (
             id TEXT PRIMARY KEY,
             ordinal BIGINT NOT NULL,
             candidate_id TEXT NOT NULL,
             room_code TEXT NOT NULL,
             candidate_name TEXT NOT NULL,
             feedback_language TEXT NOT NULL,
             started_at BIGINT NOT NULL,
             submitted INTEGER NOT NULL,
             submitted_at BIGINT,
             UNIQUE (room_code, candidate_id)))",
        "CREATE INDEX attempts_of_candidate ON attempts (candidate_id, ordinal)",
        R"(CREATE TABLE sections (
             attempt_id TEXT NOT NULL REFERENCES attempts (id),
             section TEXT NOT NULL,
             place INTEGER NOT NULL,
             state TEXT NOT NULL,
             started_at BIGINT,
             deadline BIGINT,
             submitted_at BIGINT,
             closed_by TEXT NOT NULL,
             PRIMARY KEY (attempt_id, section)))",
        R"(CREATE TABLE answers (
             attempt_id TEXT NOT NULL,
             section TEXT NOT NULL,
             seq BIGINT NOT NULL,
             saved_at BIGINT NOT NULL,
             answers TEXT NOT NULL,
             PRIMARY KEY (attempt_id, section),
             FOREIGN KEY (attempt_id, section) REFERENCES sections (attempt_id, section)))",
        R"(CREATE TABLE assessments (
             id TEXT PRIMARY KEY,
             candidate_id TEXT NOT NULL,
             client_ref TEXT NOT NULL,
             created_at BIGINT NOT NULL,
             request TEXT NOT NULL,
             UNIQUE (candidate_id, client_ref)))",
        "CREATE INDEX assessments_by_time ON assessments (candidate_id, created_at)",
        "CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
    },
    {
        // Imported tests, each version kept; a room names the version it was made with.
        R"(CREATE TABLE tests (
             id TEXT NOT NULL,
             version BIGINT NOT NULL,
             title TEXT NOT NULL,
             variant TEXT NOT NULL,
             imported_at BIGINT NOT NULL,
             package TEXT NOT NULL,
             PRIMARY KEY (id, version)))",
        "ALTER TABLE rooms ADD COLUMN test_version BIGINT",
    },
    {
        // Writing assessments once made, by the digest of what was assessed.
        "CREATE TABLE IF NOT EXISTS assessment_records (digest TEXT PRIMARY KEY, record TEXT NOT NULL)",
    },
    {
        // The moment a teacher closed a room before its time; a data set read again keeps it.
        "ALTER TABLE rooms ADD COLUMN closed_early_at BIGINT",
    },
};

// Reads a column as an integer. An absent column, or text that does not begin with a number, gives
// 0, because from_chars leaves the value untouched when it fails; "42x" reads as 42.
long long number(const std::optional<std::string>& text) {
    long long value = 0;
    if (text)
        std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

// Unlike number(), keeps an absent column absent, so an unset time stays unset instead of becoming
// 0.
std::optional<Millis> optional_number(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return number(text);
}

// The reverse, for binding: an absent time is bound as SQL NULL.
Value optional_value(const std::optional<Millis>& value) {
    return value ? Value(static_cast<long long>(*value)) : Value(nullptr);
}

std::string text(const std::optional<std::string>& value) {
    return value.value_or("");
}

// Parses without exceptions. A null column or text that is not JSON yields fallback, so one
// damaged cell does not fail a whole read.
Json parse_json(const std::optional<std::string>& value, Json fallback) {
    if (!value)
        return fallback;
    Json parsed = Json::parse(*value, nullptr, false);
    return parsed.is_discarded() ? fallback : parsed;
}

// Compact JSON. Invalid UTF-8 in strings is replaced instead of throwing, so encoding a value
// never fails a write.
std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Any name other than these two, an unknown one included, reads as OnSubmit.
Release release_from(const std::string& name) {
    if (name == "after_close")
        return Release::AfterClose;
    if (name == "manual")
        return Release::Manual;
    return Release::OnSubmit;
}

// Fourteen columns, in the order room_values binds them and room_from reads them by index.
// Reordering one means reordering the others and the INSERT placeholders that splice this list in.
constexpr const char* room_columns =
    "code, title, test_id, opens_at, closes_at, cancelled, invited, pause_allowed, replay_allowed, "
    "release_policy, released, released_by_teacher, sections, test_version";
// What a room is read with: its columns and the early closing that shortens its time.
const std::string room_select = std::string("SELECT ") + room_columns + ", closed_early_at FROM rooms ";

// A null invited column leaves room.invited unset, which means the room is open to every
// candidate. Ids in the list that are not strings are skipped.
Room room_from(const Row& row) {
    Room room;
    room.code = text(row[0]);
    room.title = text(row[1]);
    room.test_id = text(row[2]);
    room.opens_at = number(row[3]);
    room.closes_at = number(row[4]);
    room.cancelled = number(row[5]) != 0;
    if (row[6]) {
        std::vector<std::string> invited;
        for (const Json& id : parse_json(row[6], Json::array()))
            if (id.is_string())
                invited.push_back(id.get<std::string>());
        room.invited = std::move(invited);
    }
    room.pause_allowed = number(row[7]) != 0;
    room.replay_allowed = number(row[8]) != 0;
    room.release = release_from(text(row[9]));
    // A room counts as released when either flag is set. The data-set upsert rewrites released but
    // never released_by_teacher, so a teacher's release survives the data set being read again.
    room.released = number(row[10]) != 0 || number(row[11]) != 0;
    // A section entry missing a key gets "" or 0 minutes.
    for (const Json& item : parse_json(row[12], Json::array())) {
        RoomSection section;
        section.section = item.value("section", "");
        section.minutes = item.value("minutes", 0.0);
        section.review_minutes = item.value("review_minutes", 0.0);
        room.sections.push_back(section);
    }
    if (row[13])
        room.test_version = number(row[13]);
    // The early closing can only shorten the room's time. With closes_at 5000, a closed_early_at
    // of 3000 gives closes_at 3000 and closed_early; 6000 leaves closes_at at 5000. The size check
    // guards rows shorter than fifteen columns.
    if (row.size() > 14 && row[14] && number(row[14]) < room.closes_at) {
        room.closes_at = number(row[14]);
        room.closed_early = true;
    }
    return room;
}

// Gives fourteen values, bound as $1 to $14: every room column except released_by_teacher, then
// source. The INSERTs fill released_by_teacher with a literal 0, so an inserted room never starts
// out released by a teacher.
std::vector<Value> room_values(const Room& room, const std::string& source) {
    Json sections = Json::array();
    for (const RoomSection& section : room.sections)
        sections.push_back({{"section", section.section},
                            {"minutes", section.minutes},
                            {"review_minutes", section.review_minutes}});
    Value invited = nullptr;
    // When there is no list, invited stays SQL NULL, so the room stays open to all instead of to
    // nobody.
    if (room.invited)
        invited = dump(Json(*room.invited));
    return {room.code,
            room.title,
            room.test_id,
            static_cast<long long>(room.opens_at),
            static_cast<long long>(room.closes_at),
            room.cancelled ? 1LL : 0LL,
            invited,
            room.pause_allowed ? 1LL : 0LL,
            room.replay_allowed ? 1LL : 0LL,
            release_name(room.release),
            room.released ? 1LL : 0LL,
            dump(sections),
            room.test_version ? Value(*room.test_version) : Value(nullptr),
            source};
}

// The column order attempt_from reads by index; both are shared by attempts_where and
// update_attempt.
constexpr const char* attempt_columns = "id, candidate_id, room_code, candidate_name, feedback_language, "
                                        "started_at, submitted, submitted_at";

// Sections are left empty here; load_sections fills them with a query of its own.
Attempt attempt_from(const Row& row) {
    Attempt attempt;
    attempt.id = text(row[0]);
    attempt.candidate_id = text(row[1]);
    attempt.room_code = text(row[2]);
    attempt.candidate_name = text(row[3]);
    attempt.feedback_language = text(row[4]);
    attempt.started_at = number(row[5]);
    attempt.submitted = number(row[6]) != 0;
    attempt.submitted_at = optional_number(row[7]);
    return attempt;
}

// A stored request that is not JSON becomes an empty object.
Assessment assessment_from(const Row& row) {
    Assessment assessment;
    assessment.id = text(row[0]);
    assessment.candidate_id = text(row[1]);
    assessment.client_ref = text(row[2]);
    assessment.created_at = number(row[3]);
    assessment.request = parse_json(row[4], Json::object());
    return assessment;
}

// Store over one Connection. std::mutex is not recursive, so a method that takes m_mutex must not
// be called while it is held. The private helpers take no lock and rely on their caller, or on
// run_batch for bodies run by grouped().
class SqlStore final : public Store {
  public:
    explicit SqlStore(std::unique_ptr<Connection> connection) : m_db(std::move(connection)) {}

    // Takes the connection's migration lock first, then works in one transaction. A failing
    // statement rolls back every entry run this time, and the recorded version is left as it was.
    Result<void> migrate() {
        std::lock_guard lock(m_mutex);
        return transaction([&]() -> Result<void> {
            auto locked = m_db->lock_migrations();
            if (!locked)
                return locked;
            auto created =
                m_db->run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", {});
            if (!created)
                return std::move(created).take_error();
            auto rows = m_db->run("SELECT version FROM schema_version", {});
            if (!rows)
                return std::move(rows).take_error();
            // The stored version is the count of entries taken. A database at 2 runs entries 2 and
            // 3 and then records 4. A missing row reads as 0, so a new database runs them all. A
            // version above the count is refused rather than read with a schema that is not known.
            long long version = rows->empty() ? 0 : number((*rows)[0][0]);
            if (version > static_cast<long long>(migrations.size()))
                return make_error("the database was made by a newer centre (schema version " +
                                  std::to_string(version) + ")");
            for (size_t index = static_cast<size_t>(version); index < migrations.size(); ++index)
                for (const std::string& statement : migrations[index]) {
                    auto done = m_db->run(statement, {});
                    if (!done)
                        return std::move(done).take_error();
                }
            // The table keeps a single row: it is cleared and then written again with the entry
            // count.
            auto cleared = m_db->run("DELETE FROM schema_version", {});
            if (!cleared)
                return std::move(cleared).take_error();
            auto recorded = m_db->run("INSERT INTO schema_version (version) VALUES ($1)",
                                      {static_cast<long long>(migrations.size())});
            if (!recorded)
                return std::move(recorded).take_error();
            return {};
        });
    }

    // Replaces what came from the data set in one transaction, so a failure leaves the previous
    // set in place. Data candidates are deleted and inserted afresh, while admin candidates stay.
    // Data rooms are marked stale, each room of the new set is upserted back to 'data', and rooms
    // still stale, the ones the new set leaves out, are deleted.
    Result<void> sync_data_set(const DataSet& data) override {
        std::lock_guard lock(m_mutex);
        return transaction([&]() -> Result<void> {
            auto step = m_db->run("DELETE FROM candidates WHERE source = 'data'", {});
            if (!step)
                return std::move(step).take_error();
            for (const Candidate& candidate : data.candidates) {
                // An insert fails when an admin candidate already holds the id or the token
                // digest, and the message names the candidate.
                step = m_db->run(
                    "INSERT INTO candidates (id, name, token_sha256, source) VALUES ($1, $2, $3, 'data')",
                    {candidate.id, candidate.name, candidate.token_sha256});
                if (!step)
                    return make_error("candidate " + candidate.id +
                                      " clashes with one already in the database: " + step.error());
            }
            step = m_db->run("UPDATE rooms SET source = 'stale' WHERE source = 'data'", {});
            if (!step)
                return std::move(step).take_error();
            for (const Room& room : data.rooms) {
                // The update leaves released_by_teacher and closed_early_at alone, so a teacher's
                // release and early closing survive. An admin room with the same code is
                // overwritten and becomes 'data'.
                step = m_db->run(
                    std::string("INSERT INTO rooms (") + room_columns +
                        ", source) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, 0, $12, $13, $14) "
                        "ON CONFLICT (code) DO UPDATE SET title = excluded.title, test_id = "
                        "excluded.test_id, "
                        "opens_at = excluded.opens_at, closes_at = excluded.closes_at, "
                        "cancelled = excluded.cancelled, invited = excluded.invited, "
                        "pause_allowed = excluded.pause_allowed, replay_allowed = excluded.replay_allowed, "
                        "release_policy = excluded.release_policy, released = excluded.released, "
                        "sections = excluded.sections, test_version = excluded.test_version, "
                        "source = excluded.source",
                    room_values(room, "data"));
                if (!step)
                    return std::move(step).take_error();
            }
            // Only rooms left out of the new data set still carry 'stale' here.
            step = m_db->run("DELETE FROM rooms WHERE source = 'stale'", {});
            if (!step)
                return std::move(step).take_error();
            return {};
        });
    }

    // token_sha256 is unique in the schema, so at most one row matches.
    Result<std::optional<Candidate>> candidate_by_digest(const std::string& token_sha256) override {
        std::lock_guard lock(m_mutex);
        auto rows = m_db->run("SELECT id, name, token_sha256 FROM candidates WHERE token_sha256 = $1",
                              {token_sha256});
        if (!rows)
            return std::move(rows).take_error();
        if (rows->empty())
            return std::optional<Candidate>();
        const Row& row = rows->front();
        return std::optional<Candidate>(Candidate{text(row[0]), text(row[1]), text(row[2])});
    }

    // Only id and name are read; the token digest of each candidate is left empty.
    Result<std::vector<Candidate>> candidates() override {
        std::lock_guard lock(m_mutex);
        auto rows = m_db->run("SELECT id, name FROM candidates ORDER BY id", {});
        if (!rows)
            return std::move(rows).take_error();
        std::vector<Candidate> candidates;
        for (const Row& row : *rows)
            candidates.push_back(Candidate{text(row[0]), text(row[1]), ""});
        return candidates;
    }

    Result<std::optional<Room>> room(const std::string& code) override {
        std::lock_guard lock(m_mutex);
        auto rows = m_db->run(room_select + "WHERE code = $1", {code});
        if (!rows)
            return std::move(rows).take_error();
        if (rows->empty())
            return std::optional<Room>();
        return std::optional<Room>(room_from(rows->front()));
    }

    Result<std::vector<Room>> rooms() override {
        std::lock_guard lock(m_mutex);
        auto rows = m_db->run(room_select + "ORDER BY code", {});
        if (!rows)
            return std::move(rows).take_error();
        std::vector<Room> rooms;
        for (const Row& row : *rows)
            rooms.push_back(room_from(row));
        return rooms;
    }

    // When the code is taken, DO NOTHING with RETURNING yields no row, so the call answers false
    // and leaves the existing room unchanged. A new room is marked 'admin', which add_candidates
    // requires.
    Result<bool> add_room(const Room& room) override {
        std::lock_guard lock(m_mutex);
        bool added = false;
        auto done = transaction([&]() -> Result<void> {
            auto rows =
                m_db->run(std::string("INSERT INTO rooms (") + room_columns +
                              ", source) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, 0, $12, "
                              "$13, $14) ON CONFLICT (code) DO NOTHING RETURNING code",
                          room_values(room, "admin"));
            if (!rows)
                return std::move(rows).take_error();
            added = !rows->empty();
            return {};
        });
        if (!done)
            return std::move(done).take_error();
        return added;
    }

    // Works in one transaction, so any candidate insert that fails, such as a clashing id or
    // token, undoes them all. The room is read with the connection's lock clause appended. NoRoom
    // and DataSetRoom return before anything is written, and an empty candidate list reports
    // Added.
    Result<CandidatesAdded> add_candidates(const std::vector<Candidate>& candidates,
                                           const std::string& room_code) override {
        std::lock_guard lock(m_mutex);
        CandidatesAdded outcome = CandidatesAdded::Added;
        auto done = transaction([&]() -> Result<void> {
            auto rows = m_db->run("SELECT invited, source FROM rooms WHERE code = $1" + m_db->lock_clause(),
                                  {room_code});
            if (!rows)
                return std::move(rows).take_error();
            if (rows->empty()) {
                outcome = CandidatesAdded::NoRoom;
                return {};
            }
            if (text((*rows)[0][1]) != "admin") {
                outcome = CandidatesAdded::DataSetRoom;
                return {};
            }
            // A room open to every candidate stays so: its new candidates may join it like any other.
            const bool listed = (*rows)[0][0].has_value();
            // A null list parses to an empty array here. It is written back only when the room had
            // a list, so ids are collected but dropped for a room open to all.
            Json invited = parse_json((*rows)[0][0], Json::array());
            for (const Candidate& candidate : candidates) {
                auto added = m_db->run(
                    "INSERT INTO candidates (id, name, token_sha256, source) VALUES ($1, $2, $3, 'admin')",
                    {candidate.id, candidate.name, candidate.token_sha256});
                if (!added)
                    return std::move(added).take_error();
                invited.push_back(candidate.id);
            }
            if (!listed)
                return {};
            auto updated =
                m_db->run("UPDATE rooms SET invited = $1 WHERE code = $2", {dump(invited), room_code});
            if (!updated)
                return std::move(updated).take_error();
            return {};
        });
        if (!done)
            return std::move(done).take_error();
        return outcome;
    }

    // Records closed_early_at only while the room is open at `at`: not cancelled and opens_at <=
    // at < closes_at, where closes_at already reflects any earlier early close. For a room open
    // from 1000 to 5000, a close at 3000 is recorded; a second close at 4000 finds closes_at 3000
    // and reports was_open false. found stays false for an unknown code.
    Result<ClosedRoom> close_room(const std::string& code, Millis at) override {
        std::lock_guard lock(m_mutex);
        ClosedRoom outcome;
        auto done = transaction([&]() -> Result<void> {
            auto rows = m_db->run(room_select + "WHERE code = $1" + m_db->lock_clause(), {code});
            if (!rows)
                return std::move(rows).take_error();
            if (rows->empty())
                return {};
            outcome.found = true;
            Room room = room_from(rows->front());
            outcome.was_open = !room.cancelled && room.opens_at <= at && at < room.closes_at;
            if (!outcome.was_open)
                return {};
            auto updated = m_db->run("UPDATE rooms SET closed_early_at = $1 WHERE code = $2",
                                     {static_cast<long long>(at), code});
            if (!updated)
                return std::move(updated).take_error();
            return {};
        });
        if (!done)
            return std::move(done).take_error();
        return outcome;
    }

    // Only a room with the manual policy takes the teacher's release. Other rooms report manual
    // false and are left alone, and found stays false for an unknown code.
    Result<ReleasedRoom> release_room(const std::string& code) override {
        std::lock_guard lock(m_mutex);
        ReleasedRoom outcome;
        auto done = transaction([&]() -> Result<void> {
            auto rows =
                m_db->run("SELECT release_policy FROM rooms WHERE code = $1" + m_db->lock_clause(), {code});
            if (!rows)
                return std::move(rows).take_error();
            if (rows->empty())
                return {};
            outcome.found = true;
            outcome.manual = text((*rows)[0][0]) == "manual";
            if (!outcome.manual)
                return {};
            auto updated = m_db->run("UPDATE rooms SET released_by_teacher = 1 WHERE code = $1", {code});
            if (!updated)
                return std::move(updated).take_error();
            return {};
        });
        if (!done)
            return std::move(done).take_error();
        return outcome;
    }

    // MAX over no rows still yields one row holding NULL, which number() reads as 0, so a first
    // import gets version 1; with versions 1 and 2 stored the next is 3. place_media runs inside
    // the transaction with m_mutex held. If it fails, the tests row goes too, and it must not call
    // a locking method of this store.
    Result<long long> add_test_version(const TestVersion& test, const std::string& package,
                                       const std::function<Result<void>(long long)>& place_media) override {
        std::lock_guard lock(m_mutex);
        long long version = 0;
        auto done = transaction([&]() -> Result<void> {
            auto rows = m_db->run("SELECT MAX(version) FROM tests WHERE id = $1", {test.id});
            if (!rows)
                return std::move(rows).take_error();
            version = rows->empty() ? 1 : number((*rows)[0][0]) + 1;
            // Two imports of one test at once: the second finds the version taken and fails whole.
            auto added = m_db->run("INSERT INTO tests (id, version, title, variant, imported_at, package) "
                                   "VALUES ($1, $2, $3, $4, $5, $6)",
                                   {test.id, version, test.title, test.variant,
                                    static_cast<long long>(test.imported_at), package});
            if (!added)
                return std::move(added).take_error();
            return place_media(version);
        });
        if (!done)
            return std::move(done).take_error();
        return version;
    }

    Result<std::vector<TestVersion>> test_versions() override {
        std::lock_guard lock(m_mutex);
        auto rows =
            m_db->run("SELECT id, version, title, variant, imported_at FROM tests ORDER BY id, version", {});
        if (!rows)
            return std::move(rows).take_error();
        std::vector<TestVersion> tests;
        for (const Row& row : *rows)
            tests.push_back({text(row[0]), number(row[1]), text(row[2]), text(row[3]), number(row[4])});
        return tests;
    }

    Result<std::optional<std::string>> test_package(const std::string& id, long long version) override {
        std::lock_guard lock(m_mutex);
        auto rows = m_db->run("SELECT package FROM tests WHERE id = $1 AND version = $2", {id, version});
        if (!rows)
            return std::move(rows).take_error();
        if (rows->empty())
            return std::optional<std::string>();
        return std::optional<std::string>(text(rows->front()[0]));
    }

    // Oldest first by ordinal, with started_at and id breaking ties.
    Result<std::vector<std::string>> attempt_ids(const std::string& candidate_id) override {
        std::lock_guard lock(m_mutex);
        auto rows =
            m_db->run("SELECT id FROM attempts WHERE candidate_id = $1 ORDER BY ordinal, started_at, id",
                      {candidate_id});
        if (!rows)
            return std::move(rows).take_error();
        std::vector<std::string> ids;
        for (const Row& row : *rows)
            ids.push_back(text(row[0]));
        return ids;
    }

    Result<std::optional<std::string>> attempt_in_room(const std::string& room_code,
                                                       const std::string& candidate_id) override {
        std::lock_guard lock(m_mutex);
        auto rows = m_db->run("SELECT id FROM attempts WHERE room_code = $1 AND candidate_id = $2",
                              {room_code, candidate_id});
        if (!rows)
            return std::move(rows).take_error();
        if (rows->empty())
            return std::optional<std::string>();
        return std::optional<std::string>(text(rows->front()[0]));
    }

    // Answers false when an attempt with this id, or this candidate's attempt in this room,
    // already exists. Nothing is written in that case.
    Result<bool> insert_attempt(const Attempt& attempt) override {
        return grouped_answer([&] { return insert_attempt_rows(attempt); });
    }

    // Runs as the body of a grouped batch, where run_batch already holds m_mutex, so it uses only
    // lock-free helpers. It reads the attempt with its sections and its room, which may be absent,
    // and passes both to change. The AttemptChange it gets back says what to write from the
    // attempt as it then stands. The result stays nullopt when the id does not belong to the
    // candidate.
    Result<std::optional<Attempt>> update_attempt(const std::string& id, const std::string& candidate_id,
                                                  const AttemptEdit& change) override {
        std::optional<Attempt> result;
        auto done = grouped([&]() -> Result<void> {
            auto rows =
                m_db->run(std::string("SELECT ") + attempt_columns +
                              " FROM attempts WHERE id = $1 AND candidate_id = $2" + m_db->lock_clause(),
                          {id, candidate_id});
            if (!rows)
                return std::move(rows).take_error();
            if (rows->empty())
                return {};
            Attempt attempt = attempt_from(rows->front());
            auto loaded = load_sections(attempt);
            if (!loaded)
                return loaded;
            auto room_rows = m_db->run(room_select + "WHERE code = $1", {attempt.room_code});
            if (!room_rows)
                return std::move(room_rows).take_error();
            std::optional<Room> room;
            if (!room_rows->empty())
                room = room_from(room_rows->front());
            AttemptChange changed = change(attempt, room);
            // When attempt is set, the submission and every section's state are written.
            if (changed.attempt) {
                auto written = write_states(attempt);
                if (!written)
                    return written;
            }
            if (changed.answers_of) {
                const AttemptSection* section = attempt.section(*changed.answers_of);
                // Only a named section that has a seq holds answers to save. The upsert replaces
                // any earlier save of that section.
                if (section && section->seq) {
                    auto written = m_db->run(
                        "INSERT INTO answers (attempt_id, section, seq, saved_at, answers) "
                        "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (attempt_id, section) DO UPDATE SET "
                        "seq = excluded.seq, saved_at = excluded.saved_at, answers = excluded.answers",
                        {attempt.id, section->section, static_cast<long long>(*section->seq),
                         static_cast<long long>(section->saved_at.value_or(0)), dump(section->answers)});
                    if (!written)
                        return std::move(written).take_error();
                }
            }
            // The attempt is returned even when change asked for nothing to be written.
            result = std::move(attempt);
            return {};
        });
        if (!done)
            return std::move(done).take_error();
        return result;
    }

    Result<std::vector<Attempt>> room_attempts(const std::string& room_code) override {
        std::lock_guard lock(m_mutex);
        return attempts_where("room_code = $1", {room_code});
    }

    Result<std::optional<Assessment>> assessment_by_ref(const std::string& candidate_id,
                                                        const std::string& client_ref) override {
        return one_assessment("candidate_id = $1 AND client_ref = $2", {candidate_id, client_ref});
    }

    Result<std::optional<Assessment>> assessment(const std::string& id,
                                                 const std::string& candidate_id) override {
        return one_assessment("id = $1 AND candidate_id = $2", {id, candidate_id});
    }

    // Counts within [from, to): an assessment created exactly at `to` falls outside.
    Result<int> assessments_between(const std::string& candidate_id, Millis from, Millis to) override {
        std::lock_guard lock(m_mutex);
        auto rows = m_db->run("SELECT COUNT(*) FROM assessments WHERE candidate_id = $1 AND created_at >= $2 "
                              "AND created_at < $3",
                              {candidate_id, static_cast<long long>(from), static_cast<long long>(to)});
        if (!rows)
            return std::move(rows).take_error();
        return static_cast<int>(rows->empty() ? 0 : number(rows->front()[0]));
    }

    // Answers false when the id, or this candidate's client_ref, is already stored.
    Result<bool> insert_assessment(const Assessment& assessment) override {
        return grouped_answer([&] { return insert_assessment_row(assessment); });
    }

    // Not one consistent read. The ids come first, then the attempts 25 at a time, each piece
    // under its own hold of m_mutex, and the assessments last. An attempt inserted after the id
    // list is missed, and later pieces may show changes made after earlier pieces were read.
    Result<State> snapshot() override {
        State state;
        // Read in small pieces, so that requests wait for one piece at most.
        Result<std::vector<Row>> ids = std::vector<Row>();
        {
            std::lock_guard lock(m_mutex);
            ids = m_db->run("SELECT id FROM attempts ORDER BY ordinal, started_at, id", {});
        }
        if (!ids)
            return std::move(ids).take_error();
        // For 60 attempts the pieces are 0 to 24, 25 to 49 and 50 to 59, with m_mutex released
        // between them.
        for (size_t first = 0; first < ids->size(); first += 25) {
            std::lock_guard lock(m_mutex);
            for (size_t index = first; index < std::min(ids->size(), first + 25); ++index) {
                auto one = attempts_where("id = $1", {text((*ids)[index][0])});
                if (!one)
                    return std::move(one).take_error();
                for (Attempt& attempt : *one)
                    state.attempts.push_back(std::move(attempt));
            }
        }
        std::lock_guard lock(m_mutex);
        auto rows = m_db->run("SELECT id, candidate_id, client_ref, created_at, request FROM assessments "
                              "ORDER BY created_at, id",
                              {});
        if (!rows)
            return std::move(rows).take_error();
        for (const Row& row : *rows)
            state.assessments.push_back(assessment_from(row));
        return state;
    }

    // All or nothing, in one transaction: attempts with their sections and saved answers, then
    // assessments. An assessment whose id or candidate and client_ref already exist is skipped by
    // its insert.
    Result<void> import(const State& state) override {
        std::lock_guard lock(m_mutex);
        return transaction([&]() -> Result<void> {
            for (const Attempt& attempt : state.attempts) {
                auto inserted = insert_attempt_rows(attempt);
                if (!inserted)
                    return std::move(inserted).take_error();
                for (const AttemptSection& section : attempt.sections) {
                    // Only sections with a seq have saved answers.
                    if (!section.seq)
                        continue;
                    auto written = m_db->run(
                        "INSERT INTO answers (attempt_id, section, seq, saved_at, answers) VALUES ($1, $2, "
                        "$3, $4, $5)",
                        {attempt.id, section.section, static_cast<long long>(*section.seq),
                         static_cast<long long>(section.saved_at.value_or(0)), dump(section.answers)});
                    if (!written)
                        return std::move(written).take_error();
                }
            }
            for (const Assessment& assessment : state.assessments) {
                auto inserted = insert_assessment_row(assessment);
                if (!inserted)
                    return std::move(inserted).take_error();
            }
            return {};
        });
    }

    // True only when there are neither attempts nor assessments. Rooms, candidates, tests and
    // settings do not count.
    Result<bool> empty() override {
        std::lock_guard lock(m_mutex);
        auto rows =
            m_db->run("SELECT (SELECT COUNT(*) FROM attempts) + (SELECT COUNT(*) FROM assessments)", {});
        if (!rows)
            return std::move(rows).take_error();
        return number(rows->front()[0]) == 0;
    }

    Result<std::optional<std::string>> setting(const std::string& name) override {
        std::lock_guard lock(m_mutex);
        auto rows = m_db->run("SELECT value FROM settings WHERE name = $1", {name});
        if (!rows)
            return std::move(rows).take_error();
        if (rows->empty())
            return std::optional<std::string>();
        return std::optional<std::string>(text(rows->front()[0]));
    }

    Result<void> set_setting(const std::string& name, const std::string& value) override {
        std::lock_guard lock(m_mutex);
        return transaction([&]() -> Result<void> {
            auto done = m_db->run("INSERT INTO settings (name, value) VALUES ($1, $2) "
                                  "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                                  {name, value});
            if (!done)
                return std::move(done).take_error();
            return {};
        });
    }

    // A record whose text does not parse, or parses to null, is skipped instead of failing the
    // read.
    Result<std::vector<std::pair<std::string, Json>>> assessment_records() override {
        std::lock_guard lock(m_mutex);
        auto rows = m_db->run("SELECT digest, record FROM assessment_records", {});
        if (!rows)
            return std::move(rows).take_error();
        std::vector<std::pair<std::string, Json>> records;
        for (const auto& row : *rows) {
            Json record = parse_json(row[1], nullptr);
            if (!record.is_null())
                records.emplace_back(text(row[0]), std::move(record));
        }
        return records;
    }

    // The first record kept for a digest stays, and a later one for the same digest is ignored.
    Result<void> keep_assessment_record(const std::string& digest, const Json& record) override {
        std::lock_guard lock(m_mutex);
        return transaction([&]() -> Result<void> {
            auto done = m_db->run("INSERT INTO assessment_records (digest, record) VALUES ($1, $2) "
                                  "ON CONFLICT (digest) DO NOTHING",
                                  {digest, dump(record)});
            if (!done)
                return std::move(done).take_error();
            return {};
        });
    }

    // Counts committed transactions and grouped batches, not single changes. It is atomic, so it
    // is read without m_mutex.
    unsigned long long changes() const override { return m_changes.load(); }

  private:
    // body points at the caller's function on the caller's stack. That stays valid because the
    // caller waits in grouped() until the leader sets done, after writing result.
    struct Job {
        const std::function<Result<void>()>* body;
        Result<void> result;
        bool done = false;
    };

    // Runs body in a write transaction shared with the changes of other
    // requests that arrive meanwhile: one thread at a time runs everything
    // waiting in one transaction, each change inside its own savepoint so that
    // a failing one takes nothing else with it, and one commit (one sync of
    // the log) acknowledges them all. Each caller returns only after the
    // commit that holds its change.
    // grouped() for a change that answers a value.
    template <typename Body> auto grouped_answer(Body&& body) -> decltype(body()) {
        // answer keeps the body's own result, so a value such as false survives. An error is
        // turned into a failing Result<void> so that run_batch rolls this change back to its
        // savepoint. If the commit fails, the commit's error is returned instead of the answer.
        std::optional<decltype(body())> answer;
        auto done = grouped([&]() -> Result<void> {
            answer.emplace(body());
            if (!*answer)
                return make_error(answer->error());
            return {};
        });
        if (!done)
            return std::move(done).take_error();
        return std::move(*answer);
    }

    // Leader and followers over m_queue. A thread queues its job and, when no batch is running,
    // becomes the leader and takes every queued job. Example: A leads with [A] while B and C queue
    // and wait. When A finishes and notifies, B leads with [B, C], and C wakes to find its job
    // done.
    Result<void> grouped(const std::function<Result<void>()>& body) {
        Job job{&body, {}, false};
        std::unique_lock queue(m_queue_mutex);
        m_queue.push_back(&job);
        while (!job.done) {
            if (m_leading) {
                m_finished.wait(queue);
                continue;
            }
            // m_leading and m_queue change only under m_queue_mutex.
            m_leading = true;
            std::vector<Job*> batch;
            batch.swap(m_queue);
            // Unlocked while the batch runs, so new jobs can queue in the m_queue just emptied;
            // one of their threads leads next.
            queue.unlock();
            run_batch(batch);
            queue.lock();
            for (Job* finished : batch)
                finished->done = true;
            m_leading = false;
            // Wakes every waiter: both those whose jobs are done and those that must lead the next
            // batch.
            m_finished.notify_all();
        }
        return std::move(job.result);
    }

    // Holds m_mutex for the whole batch. If begin fails, every job fails. Each body runs in a
    // savepoint, rolled back to on failure and then released, so a failing change undoes only its
    // own writes. If the commit fails, every job fails, even those whose bodies succeeded, and the
    // batch counts as one change.
    void run_batch(const std::vector<Job*>& batch) {
        std::lock_guard lock(m_mutex);
        auto begun = m_db->begin();
        if (!begun) {
            for (Job* job : batch)
                job->result = make_error(begun.error());
            return;
        }
        for (Job* job : batch) {
            // One savepoint name serves every job, since each savepoint is released before the
            // next is set.
            auto saved = m_db->run("SAVEPOINT change", {});
            if (!saved) {
                job->result = std::move(saved).take_error();
                continue;
            }
            job->result = (*job->body)();
            if (!job->result)
                (void)m_db->run("ROLLBACK TO SAVEPOINT change", {});
            (void)m_db->run("RELEASE SAVEPOINT change", {});
        }
        auto committed = m_db->commit();
        if (!committed) {
            m_db->rollback();
            for (Job* job : batch)
                job->result = make_error(committed.error());
            return;
        }
        ++m_changes;
    }

    // Runs body in a write transaction: committed when it succeeds, rolled back when not.
    Result<void> transaction(const std::function<Result<void>()>& body) {
        // Callers already hold m_mutex. The change counter rises only after a successful commit.
        auto begun = m_db->begin();
        if (!begun)
            return begun;
        auto done = body();
        if (!done) {
            m_db->rollback();
            return done;
        }
        auto committed = m_db->commit();
        if (!committed) {
            m_db->rollback();
            return committed;
        }
        ++m_changes;
        return {};
    }

    // The ordinal is computed in the statement as one past the largest, so attempts are numbered
    // 1, 2, 3 in insertion order. A conflict on any unique key writes nothing and returns false.
    // Sections are stored with place 0, 1, ... in the attempt's order, which load_sections reads
    // back by.
    Result<bool> insert_attempt_rows(const Attempt& attempt) {
        auto rows = m_db->run(std::string("INSERT INTO attempts (") + attempt_columns +
                                  ", ordinal) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
                                  "(SELECT COALESCE(MAX(ordinal), 0) + 1 FROM attempts)) "
                                  "ON CONFLICT DO NOTHING RETURNING id",
                              {attempt.id, attempt.candidate_id, attempt.room_code, attempt.candidate_name,
                               attempt.feedback_language, static_cast<long long>(attempt.started_at),
                               attempt.submitted ? 1LL : 0LL, optional_value(attempt.submitted_at)});
        if (!rows)
            return std::move(rows).take_error();
        if (rows->empty())
            return false;
        long long position = 0;
        for (const AttemptSection& section : attempt.sections) {
            auto added =
                m_db->run("INSERT INTO sections (attempt_id, section, place, state, started_at, deadline, "
                          "submitted_at, closed_by) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
                          {attempt.id, section.section, position++, section_state_name(section.state),
                           optional_value(section.started_at), optional_value(section.deadline),
                           optional_value(section.submitted_at), closed_by_name(section.closed_by)});
            if (!added)
                return std::move(added).take_error();
        }
        return true;
    }

    Result<bool> insert_assessment_row(const Assessment& assessment) {
        auto rows = m_db->run("INSERT INTO assessments (id, candidate_id, client_ref, created_at, request) "
                              "VALUES ($1, $2, $3, $4, $5) ON CONFLICT DO NOTHING RETURNING id",
                              {assessment.id, assessment.candidate_id, assessment.client_ref,
                               static_cast<long long>(assessment.created_at), dump(assessment.request)});
        if (!rows)
            return std::move(rows).take_error();
        return !rows->empty();
    }

    // Rebuilds the sections in stored place order. The left join keeps sections that have no saved
    // answers: their seq stays unset and their answers default to an empty object.
    Result<void> load_sections(Attempt& attempt) {
        auto rows =
            m_db->run("SELECT s.section, s.state, s.started_at, s.deadline, s.submitted_at, s.closed_by, "
                      "a.seq, a.saved_at, a.answers FROM sections s LEFT JOIN answers a "
                      "ON a.attempt_id = s.attempt_id AND a.section = s.section "
                      "WHERE s.attempt_id = $1 ORDER BY s.place",
                      {attempt.id});
        if (!rows)
            return std::move(rows).take_error();
        attempt.sections.clear();
        for (const Row& row : *rows) {
            AttemptSection section;
            section.section = text(row[0]);
            section.state = parse_section_state(text(row[1]));
            section.started_at = optional_number(row[2]);
            section.deadline = optional_number(row[3]);
            section.submitted_at = optional_number(row[4]);
            section.closed_by = parse_closed_by(text(row[5]));
            if (row[6])
                section.seq = number(row[6]);
            section.saved_at = optional_number(row[7]);
            section.answers = parse_json(row[8], Json::object());
            attempt.sections.push_back(std::move(section));
        }
        return {};
    }

    // Writes the submission and every section's state, matched by section name, and leaves saved
    // answers alone. A section with no stored row matches nothing and is not added.
    Result<void> write_states(const Attempt& attempt) {
        auto done =
            m_db->run("UPDATE attempts SET submitted = $1, submitted_at = $2 WHERE id = $3",
                      {attempt.submitted ? 1LL : 0LL, optional_value(attempt.submitted_at), attempt.id});
        if (!done)
            return std::move(done).take_error();
        for (const AttemptSection& section : attempt.sections) {
            done = m_db->run(
                "UPDATE sections SET state = $1, started_at = $2, deadline = $3, submitted_at = $4, "
                "closed_by = $5 WHERE attempt_id = $6 AND section = $7",
                {section_state_name(section.state), optional_value(section.started_at),
                 optional_value(section.deadline), optional_value(section.submitted_at),
                 closed_by_name(section.closed_by), attempt.id, section.section});
            if (!done)
                return std::move(done).take_error();
        }
        return {};
    }

    // condition is spliced into the SQL, so callers pass only fixed text and give values as
    // parameters. Each attempt loads its sections with one more query. It takes no lock, since
    // callers hold m_mutex.
    Result<std::vector<Attempt>> attempts_where(const std::string& condition,
                                                const std::vector<Value>& parameters) {
        auto rows = m_db->run(std::string("SELECT ") + attempt_columns + " FROM attempts WHERE " + condition +
                                  " ORDER BY ordinal, started_at, id",
                              parameters);
        if (!rows)
            return std::move(rows).take_error();
        std::vector<Attempt> attempts;
        for (const Row& row : *rows) {
            Attempt attempt = attempt_from(row);
            auto loaded = load_sections(attempt);
            if (!loaded)
                return std::move(loaded).take_error();
            attempts.push_back(std::move(attempt));
        }
        return attempts;
    }

    // Takes m_mutex itself. Both conditions its callers pass match a unique key, so at most one
    // row comes back.
    Result<std::optional<Assessment>> one_assessment(const std::string& condition,
                                                     const std::vector<Value>& parameters) {
        std::lock_guard lock(m_mutex);
        auto rows = m_db->run(
            "SELECT id, candidate_id, client_ref, created_at, request FROM assessments WHERE " + condition,
            parameters);
        if (!rows)
            return std::move(rows).take_error();
        if (rows->empty())
            return std::optional<Assessment>();
        return std::optional<Assessment>(assessment_from(rows->front()));
    }

    std::unique_ptr<Connection> m_db;
    // One connection serves the whole process, one statement at a time.
    std::mutex m_mutex;
    std::atomic<unsigned long long> m_changes = 0;
    // Guards m_queue and m_leading only. grouped() releases it before run_batch takes m_mutex, so
    // the two locks are never held together.
    std::mutex m_queue_mutex;
    // Notified once after each finished batch.
    std::condition_variable m_finished;
    std::vector<Job*> m_queue;
    // True while one thread runs a batch; at most one thread leads at a time.
    bool m_leading = false;
};

} // namespace

// Migrates before returning. If that fails, no store is handed out, and the error names the cause.
Result<std::unique_ptr<Store>> make_store(std::unique_ptr<Connection> connection) {
    auto store = std::make_unique<SqlStore>(std::move(connection));
    auto migrated = store->migrate();
    if (!migrated)
        return make_error("the database schema could not be brought up to date: " + migrated.error());
    return std::unique_ptr<Store>(std::move(store));
}

} // namespace diraz::centre::sql
