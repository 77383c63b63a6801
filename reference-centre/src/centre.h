#pragma once

#include "assessment_book.h"
#include "attempt_rules.h"
#include "clock.h"
#include "data_set.h"
#include "state.h"
#include "store.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The centre API without its transport: a request in, a status and a JSON
// envelope out. The HTTP server hands every API request and media download here.
namespace diraz::centre {

using Json = nlohmann::json;

struct ApiRequest {
    std::string method;
    // The path after ".../api/v1/public/apps/", already percent-decoded.
    std::string path;
    std::string authorization;
    std::string idempotency_key;
    std::string body;
    // Scheme, host and port the client used, for the media addresses ("http://127.0.0.1:8151").
    std::string origin;
};

struct ApiReply {
    int status = 200;
    Json body;
};

struct MediaReply {
    int status = 200;
    std::string content_type;
    std::filesystem::path file;
    Json error;
};

struct CentreSettings {
    int media_expires_in = 3600;
    int grace_seconds = 30;
    int assess_seconds = 4;
    // Where imported tests keep their media: one folder per test and version.
    std::filesystem::path test_store;
};

// The centre's test store: the state folder's "tests".
inline std::filesystem::path test_store_dir(const std::filesystem::path& state_dir) {
    return state_dir / "tests";
}
// The folder of one imported version's media under the centre's test store.
std::filesystem::path test_media_dir(const std::filesystem::path& store, const std::string& id,
                                     long long version);

class Centre {
  public:
    // The store outlives the centre; it is shared with the teacher's page and the JSON view.
    Centre(DataSet data, Store& store, Clock clock, CentreSettings settings);

    ApiReply handle(const ApiRequest& request);

    // A media download: "/media/{test}/{name}" with its expiry and signature.
    MediaReply media(const std::string& test, const std::string& name, const std::string& expires,
                     const std::string& signature);

  private:
    struct Call;

    ApiReply dispatch(Call& call);
    ApiReply me(Call& call);
    ApiReply lookup(Call& call, const std::string& code);
    ApiReply join(Call& call, const std::string& code);
    ApiReply list_attempts(Call& call);
    ApiReply get_attempt(Call& call, const std::string& id);
    ApiReply get_package(Call& call, const std::string& id);
    ApiReply start_section(Call& call, const std::string& id, const std::string& section);
    ApiReply save_answers(Call& call, const std::string& id);
    ApiReply submit_section(Call& call, const std::string& id, const std::string& section);
    ApiReply submit_attempt(Call& call, const std::string& id);
    ApiReply submit_assessment(Call& call);
    ApiReply get_assessment(Call& call, const std::string& id);

    // A room the centre can serve: one whose test is in the data set.
    const Room* usable(const std::optional<Room>& room) const;
    std::optional<Room> find_room(const std::string& code, bool& failed);
    // Loads the candidate's attempt, applies what time has done (`settle`), hands it to
    // `apply` with its room (null when the centre cannot serve it) and the change to
    // store, and stores it. Failed, or none when the candidate has no such attempt.
    using SettledEdit = std::function<void(Attempt&, const Room*, AttemptChange&)>;
    Result<std::optional<Attempt>> update_settled(const std::string& id, const Call& call,
                                                  const SettledEdit& apply);
    Json room_json(const Room& room, Millis now) const;
    Json results_json(const Attempt& attempt, const Room& room, Millis now) const;
    Json writing_results(const Attempt& attempt, const Room& room, Millis now) const;
    Json section_package(const Room& room, const std::string& section, const std::string& origin,
                         Millis now) const;
    std::string sign(const std::string& path, long long expires) const;

  public:
    // The attempt as the application receives it, with its results once released.
    Json attempt_json(const Attempt& attempt, const Room* room, Millis now) const;
    // Builds a view or reply, and builds it again when writing assessments it
    // shows were not made yet: they are made in between, outside any of the
    // store's transactions. Never call it inside one.
    template <typename Build> auto with_records(Build build) const {
        auto built = build();
        if (m_book.make_wanted())
            built = build();
        return built;
    }
    // The results whatever the room's release says: what the teacher sees, of the attempt
    // as it stands now (a room that closed has closed its sections, as for the candidate).
    Json teacher_results(Attempt attempt, const Room& room, Millis now) const {
        settle(attempt, &room, now);
        return with_records([&] { return results_json(attempt, room, now); });
    }
    // The attempt as it stands now, with what time has done applied to a copy
    // (the record itself is left to the candidate's next request), for the teacher.
    Json current_attempt_json(Attempt attempt, const Room* room, Millis now) const {
        settle(attempt, room, now);
        return with_records([&] { return attempt_json(attempt, room, now); });
    }
    const DataSet& data() const { return m_data; }
    // The test a room was made with: the imported version it names, else the
    // data set's test of its id; none when neither is there.
    const TestPackage* room_test(const Room& room) const;
    // A test by the name its media addresses carry ("academic-2.v3" for an imported version).
    const TestPackage* test_named(const std::string& name) const;
    Millis now() const { return m_clock.now(); }
    // Where imported tests keep their media (and uploads wait while they are checked).
    const std::filesystem::path& test_store() const { return m_settings.test_store; }

  private:
    DataSet m_data;
    Store& m_store;
    Clock m_clock;
    CentreSettings m_settings;
    std::string m_media_secret;
    // Imported versions never change, so each is read from the store once.
    mutable std::mutex m_imported_mutex;
    mutable std::map<std::string, std::unique_ptr<TestPackage>> m_imported;
    mutable AssessmentBook m_book;
};

} // namespace diraz::centre
