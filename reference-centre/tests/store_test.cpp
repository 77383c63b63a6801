// The centre's records: the database that replaced the state file, the import
// of an older state file, and answers that survive the server being killed.

#include "assessment_book.h"
#include "centre_process.h"
#include "store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

namespace diraz::centre::testing {
namespace {

// Deletes the database file and its -wal and -shm companions so that nothing of the old database
// is left in the state folder.
void remove_database(const std::filesystem::path& state_dir) {
    for (const char* name : {"centre.db", "centre.db-wal", "centre.db-shm"})
        std::filesystem::remove(state_dir / name);
}

// A state file as an older centre wrote it: one attempt with a saved Listening
// answer, one writing assessment.
Json older_state() {
    return {
        {"format", "diraz.centre-state"},
        {"version", 1},
        {"attempts",
         {{{"id", "5d0c3f7e-0000-4000-8000-000000000001"},
           {"candidate", "student"},
           {"room", "CV-4827"},
           {"candidate_name", "Aziz"},
           {"feedback_language", "uz"},
           {"started_at", t0 - minute},
           {"submitted", false},
           {"submitted_at", nullptr},
           {"sections",
            {{{"section", "listening"},
              {"state", "in_progress"},
              {"started_at", t0 - minute},
              {"deadline", t0 + 40 * minute},
              {"submitted_at", nullptr},
              {"closed_by", ""},
              {"seq", 4},
              {"answers", {{"1", "Farrant"}}},
              {"saved_at", t0 - 30'000}},
             {{"section", "reading"}, {"state", "not_started"}},
             {{"section", "writing"}, {"state", "not_started"}}}}}}},
        {"assessments",
         {{{"id", "a-1"},
           {"candidate", "student"},
           {"client_ref", "kept"},
           {"created_at", t0 - minute},
           {"request", {{"task", "task2"}, {"text", "An older essay."}}}}}},
    };
}

TEST(Storage, AnOlderStateFileIsImportedOnce) {
    CentreProcess centre(test_data_set());
    centre.stop();
    remove_database(centre.state_dir());
    // Written after the database is gone, so the restart finds only the older state file to start
    // from.
    std::ofstream(centre.state_dir() / "centre-state.json") << older_state().dump();
    centre.restart();
    ASSERT_GT(centre.port(), 0) << centre.output();

    const std::string id = "5d0c3f7e-0000-4000-8000-000000000001";
    Reply package = centre.get("diraz/attempts/" + id + "/package/", student_token);
    ASSERT_EQ(package.status, 200) << package.body.dump();
    EXPECT_EQ(package.body["data"]["answers"]["listening"], (Json{{"1", "Farrant"}}));
    // The imported sequence number 4 must survive, which is why an upload numbered 3 below is
    // refused as older.
    EXPECT_EQ(package.body["data"]["attempt"]["sections"][0]["seq"], 4);
    EXPECT_EQ(centre
                  .put("diraz/attempts/" + id + "/answers/", student_token,
                       {{"section", "listening"}, {"answers", {{"1", "older"}}}, {"seq", 3}})
                  .body["data"]["accepted"],
              false);
    // Sending the client_ref the imported assessment carried returns its id a-1 rather than making
    // a new assessment.
    Reply repeated =
        centre.post("writer/assessments/", student_token,
                    {{"client_ref", "kept"}, {"task", "task2"}, {"text", "An older essay."}}, "kept");
    EXPECT_EQ(repeated.body["data"]["id"], "a-1");

    // The JSON view left in the folder is not imported a second time.
    centre.restart();
    Reply attempts = centre.get("diraz/attempts/", student_token);
    ASSERT_EQ(attempts.status, 200);
    EXPECT_EQ(attempts.body["data"].size(), 1u);
}

TEST(Storage, ADatabaseFromBeforeImportedTestsKeepsItsRoomsAndAttempts) {
    CentreProcess centre(test_data_set());
    Reply joined =
        centre.post("diraz/rooms/CV-4827/join/", student_token, {{"feedback_language", "en"}, {"name", "A"}});
    ASSERT_EQ(joined.status, 201) << joined.body.dump();
    const std::string id = joined.body["data"]["attempt"]["id"];
    centre.stop();
    // The schema as the centre left it before tests could be imported.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((centre.state_dir() / "centre.db").c_str(), &db), SQLITE_OK);
    // Drops the tables and columns added later and sets version 1; the restart must upgrade this
    // in place and still find the attempt and the room.
    EXPECT_EQ(sqlite3_exec(db,
                           "DROP TABLE tests; ALTER TABLE rooms DROP COLUMN test_version; "
                           "DROP TABLE assessment_records; ALTER TABLE rooms DROP COLUMN closed_early_at; "
                           "UPDATE schema_version SET version = 1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    centre.restart();
    ASSERT_GT(centre.port(), 0) << centre.output();
    Reply attempt = centre.get("diraz/attempts/" + id + "/", student_token);
    EXPECT_EQ(attempt.status, 200) << attempt.body.dump();
    EXPECT_EQ(centre.get("diraz/rooms/CV-4827/", student_token).status, 200);
}

TEST(Storage, ADatabaseFromANewerCentreStopsTheStart) {
    CentreProcess centre(test_data_set());
    centre.stop();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((centre.state_dir() / "centre.db").c_str(), &db), SQLITE_OK);
    // A schema version above any the centre knows must make it refuse to start: no port, a message
    // naming a newer centre, and exit status 1.
    EXPECT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    centre.restart();
    EXPECT_EQ(centre.port(), 0);
    EXPECT_NE(centre.output().find("newer centre"), std::string::npos) << centre.output();
    EXPECT_EQ(centre.exit_status(), 1);
}

// Students upload as fast as the centre answers; the server is killed with
// SIGKILL once a random number of uploads were acknowledged. After a restart
// every acknowledged change number must be there, with its answers.
TEST(Durability, AcknowledgedAnswersSurviveKillNine) {
    constexpr int students = 6;
    Json data = test_data_set();
    // Each load candidate gets its own token, so each uploader thread below works on its own
    // attempt.
    for (int i = 0; i < students; ++i)
        data["candidates"].push_back({{"id", "load-" + std::to_string(i)},
                                      {"name", ""},
                                      {"token", "load-token-" + std::to_string(i)}});
    CentreProcess centre(data);
    std::vector<std::string> ids;
    for (int i = 0; i < students; ++i) {
        const std::string token = "load-token-" + std::to_string(i);
        Reply joined =
            centre.post("diraz/rooms/CV-4827/join/", token, {{"feedback_language", "en"}, {"name", "S"}});
        ASSERT_EQ(joined.status, 201);
        ids.push_back(joined.body["data"]["attempt"]["id"]);
        ASSERT_EQ(centre.post("diraz/attempts/" + ids.back() + "/sections/listening/start/", token).status,
                  200);
    }

    std::random_device seed;
    // The kill point is drawn anew each run, from 40 to 400 acknowledgements inclusive, so runs
    // kill the server at different moments.
    const int kill_after = std::uniform_int_distribution<int>(40, 400)(seed);
    std::mutex mutex;
    std::condition_variable acknowledged_more;
    int acknowledged = 0;
    std::vector<long long> last_acknowledged(students, 0);
    std::atomic<bool> stop = false;
    std::vector<std::thread> uploaders;
    for (int i = 0; i < students; ++i) {
        uploaders.emplace_back([&, i] {
            const std::string token = "load-token-" + std::to_string(i);
            // seq rises on every try, refused or failed ones too, so the numbers sent always
            // increase; the loop ends only once stop is set.
            for (long long seq = 1; !stop; ++seq) {
                Reply reply = centre.put("diraz/attempts/" + ids[i] + "/answers/", token,
                                         {{"section", "listening"},
                                          {"answers", {{"1", "answer " + std::to_string(seq)}}},
                                          {"seq", seq}});
                // Only a 200 reply that says accepted counts as acknowledged; anything else,
                // including failures after the kill, is skipped.
                if (reply.status != 200 || !reply.body["data"]["accepted"].get<bool>())
                    continue;
                // The lock guards last_acknowledged and the count the main thread waits on.
                std::lock_guard lock(mutex);
                last_acknowledged[i] = seq;
                ++acknowledged;
                acknowledged_more.notify_all();
            }
        });
    }
    {
        std::unique_lock lock(mutex);
        // Waits until at least kill_after uploads across all students were acknowledged; more may
        // arrive before the kill lands.
        acknowledged_more.wait(lock, [&] { return acknowledged >= kill_after; });
    }
    // The server is killed before stop is set, so uploads are still in flight when it dies.
    centre.kill_hard();
    stop = true;
    for (std::thread& uploader : uploaders)
        uploader.join();

    centre.restart();
    ASSERT_GT(centre.port(), 0) << centre.output();
    for (int i = 0; i < students; ++i) {
        Reply package =
            centre.get("diraz/attempts/" + ids[i] + "/package/", "load-token-" + std::to_string(i));
        ASSERT_EQ(package.status, 200);
        const long long stored = package.body["data"]["attempt"]["sections"][0]["seq"].get<long long>();
        // stored may be higher than the last acknowledged number, since a change can be saved
        // while its reply is lost in the kill, but never lower.
        EXPECT_GE(stored, last_acknowledged[i]) << "student " << i << " after " << kill_after << " uploads";
        // The saved answer must be the one sent with the stored number, showing number and answers
        // were written together.
        EXPECT_EQ(package.body["data"]["answers"]["listening"]["1"], "answer " + std::to_string(stored));
    }
}

} // namespace
} // namespace diraz::centre::testing

namespace diraz::centre::testing {
namespace {

// A writing assessment is made once: later reads, reads at the same time and a
// restarted centre all hand back the record first made.
TEST(AssessmentRecords, EachIsMadeOnceAndKeptAcrossARestart) {
    ScratchDir scratch;
    const std::filesystem::path file = scratch.path() / "centre.db";
    std::atomic<int> made = 0;
    // Counts each real assessment in made; the 20 ms sleep keeps a make in progress long enough
    // for the eight readers below to overlap it.
    auto assess = [&](const AssessmentInput& input) {
        int number = ++made;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Json{{"text", input.text}, {"made", number}};
    };
    AssessmentInput essay;
    essay.text = "An essay about cities.";
    // other differs from essay only in feedback language, so it needs a record of its own.
    AssessmentInput other = essay;
    other.feedback_language = "uz";
    {
        auto store = open_sqlite_store(file);
        ASSERT_TRUE(store) << store.error();
        AssessmentBook book(**store, assess);
        // Read inside a transaction: not made yet, only noted, then made after it.
        EXPECT_EQ(book.find(essay), nullptr);
        EXPECT_EQ(made, 0);
        // make_wanted makes the noted record and reports true; a second call with nothing noted
        // reports false.
        EXPECT_TRUE(book.make_wanted());
        EXPECT_FALSE(book.make_wanted());
        ASSERT_NE(book.find(essay), nullptr);
        EXPECT_EQ(*book.find(essay), (Json{{"text", essay.text}, {"made", 1}}));

        std::vector<std::thread> readers;
        for (int i = 0; i < 8; ++i)
            readers.emplace_back([&] { EXPECT_EQ((*book.record(other))["text"], essay.text); });
        for (std::thread& reader : readers)
            reader.join();
        EXPECT_EQ(made, 2) << "eight reads at once of a new text made it once";
    }
    // The first store was closed at the end of the block above, so this opens the same file
    // afresh, as a restarted centre would.
    auto store = open_sqlite_store(file);
    ASSERT_TRUE(store) << store.error();
    AssessmentBook restarted(**store, assess);
    ASSERT_NE(restarted.find(essay), nullptr);
    EXPECT_EQ(*restarted.find(essay), (Json{{"text", essay.text}, {"made", 1}}));
    // Both records come back from the file with their first made numbers, and made staying at 2
    // shows neither was assessed again.
    EXPECT_EQ((*restarted.record(other))["made"], 2);
    EXPECT_EQ(made, 2);
}

} // namespace
} // namespace diraz::centre::testing
