/*
 * Loads the centre's JSON data set (centre settings, candidates, tests and rooms) into a DataSet,
 * stopping at the first problem with a message that names it. Candidates keep only the SHA-256 of
 * their access code. Tests read their package document from a path relative to the data file.
 * Rooms are parsed last because each must name a loaded test and may use only sections that test's
 * document has. The lookup methods on the finished set scan their vectors in order and return the
 * first match or null.
 */
#include "data_set.h"

#include "input_rules.h"
#include "security.h"

#include <fstream>
#include <sstream>

namespace diraz::centre {

namespace {

Result<Json> read_json(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return make_error("cannot read " + file.string());
    std::stringstream buffer;
    buffer << in.rdbuf();
    // Parsing with no callback and exceptions off gives a discarded value on malformed text
    // instead of throwing, so bad JSON becomes an error result.
    Json value = Json::parse(buffer.str(), nullptr, false);
    if (value.is_discarded())
        return make_error(file.string() + " is not valid JSON");
    return value;
}

// A member that is missing or not a string yields the fallback, so "code": 5 reads as an empty
// code.
std::string text_member(const Json& object, const char* name, std::string fallback = {}) {
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

bool bool_member(const Json& object, const char* name, bool fallback) {
    auto found = object.find(name);
    return found != object.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// An absolute time wins over a relative one, and a bad absolute time is an error even when the
// relative member is also present. Relative minutes may be fractional: 1.5 gives started_at +
// 90000 ms.
Result<Millis> time_member(const Json& room, const char* absolute, const char* relative, Millis started_at) {
    if (room.contains(absolute) && room[absolute].is_string())
        return parse_time(room[absolute].get<std::string>());
    if (room.contains(relative) && room[relative].is_number())
        return started_at + static_cast<Millis>(room[relative].get<double>() * 60'000.0);
    return make_error(std::string("a room needs ") + absolute + " or " + relative);
}

Result<Release> parse_release(const std::string& name) {
    if (name == "on_submit")
        return Release::OnSubmit;
    if (name == "after_close")
        return Release::AfterClose;
    if (name == "manual")
        return Release::Manual;
    return make_error("unknown release policy: " + name);
}

// The rule a code given by hand breaks when it is too short, as a sentence's end.
std::string short_code_rule() {
    return "an access code needs at least " + std::to_string(generated_code_letters) +
           " letters and digits, as many as the codes the centre makes (admin add-candidates makes "
           "them); a shorter one is taken only by a server run for tests with --test-mode";
}

// Fields are checked in order (code, test, opening and closing times, release, sections), and the
// first failure is returned.
Result<Room> parse_room(const Json& entry, const DataSet& data, const DataSetOptions& options) {
    if (!entry.is_object())
        return make_error("a room must be an object");
    Room room;
    room.code = text_member(entry, "code");
    if (room.code.empty())
        return make_error("a room needs a code");
    room.title = text_member(entry, "title");
    room.test_id = text_member(entry, "test");
    const TestPackage* test = data.test(room.test_id);
    if (!test)
        return make_error("room " + room.code + " names an unknown test: " + room.test_id);
    auto opens = time_member(entry, "opens_at", "opens_in_minutes", options.started_at);
    if (!opens)
        return make_error("room " + room.code + ": " + opens.error());
    auto closes = time_member(entry, "closes_at", "closes_in_minutes", options.started_at);
    if (!closes)
        return make_error("room " + room.code + ": " + closes.error());
    room.opens_at = *opens;
    room.closes_at = *closes;
    room.cancelled = bool_member(entry, "cancelled", false);
    // Non-string ids in the list are skipped; without an array, room.invited keeps its default.
    if (entry.contains("invited") && entry["invited"].is_array()) {
        std::vector<std::string> invited;
        for (const Json& id : entry["invited"])
            if (id.is_string())
                invited.push_back(id.get<std::string>());
        room.invited = std::move(invited);
    }
    // When the policy object is present, a flag it lacks counts as false; when it is absent, both
    // keep the Room defaults.
    if (entry.contains("listening_policy") && entry["listening_policy"].is_object()) {
        room.pause_allowed = bool_member(entry["listening_policy"], "pause_allowed", false);
        room.replay_allowed = bool_member(entry["listening_policy"], "replay_allowed", false);
    }
    // A missing or non-string release means on_submit.
    auto release = parse_release(text_member(entry, "release", "on_submit"));
    if (!release)
        return make_error("room " + room.code + ": " + release.error());
    room.release = *release;
    room.released = bool_member(entry, "released", false);

    // Listed items may be names or objects with a "section" member. With no list, the room takes
    // each of the three sections the test document has, always in listening, reading, writing
    // order.
    std::vector<Json> wanted;
    if (entry.contains("sections") && entry["sections"].is_array()) {
        wanted.assign(entry["sections"].begin(), entry["sections"].end());
    } else {
        for (const char* section : {"listening", "reading", "writing"})
            if (test->document.contains(section))
                wanted.emplace_back(section);
    }
    for (const Json& item : wanted) {
        RoomSection section;
        // An object without a string "section" gives an empty name, which the next check rejects.
        section.section = item.is_string() ? item.get<std::string>() : text_member(item, "section");
        if (section.section != "listening" && section.section != "reading" && section.section != "writing")
            return make_error("room " + room.code + " lists an unknown section");
        if (!test->document.contains(section.section))
            return make_error("room " + room.code + ": the test has no " + section.section + " section");
        for (const RoomSection& earlier : room.sections)
            if (earlier.section == section.section)
                return make_error("room " + room.code + " lists " + section.section + " twice");
        const Json& content = test->document[section.section];
        // The defaults come from the test's content and are then overridden per room. For example,
        // listening content with no minutes gives 30 minutes and 2 review minutes unless the item
        // sets its own.
        section.minutes = content_minutes(section.section, content);
        section.review_minutes = content_review_minutes(section.section, content);
        if (item.is_object() && item.contains("minutes") && item["minutes"].is_number())
            section.minutes = item["minutes"].get<double>();
        if (item.is_object() && item.contains("review_minutes") && item["review_minutes"].is_number())
            section.review_minutes = item["review_minutes"].get<double>();
        room.sections.push_back(section);
    }
    // An explicit empty "sections" array ends up here too.
    if (room.sections.empty())
        return make_error("room " + room.code + " has no sections");
    return room;
}

} // namespace

const Room* DataSet::room(std::string_view code) const {
    for (const Room& room : rooms)
        if (room.code == code)
            return &room;
    return nullptr;
}

// The code is hashed once and compared with each stored digest. The loop keeps the first match but
// does not stop there.
const Candidate* DataSet::candidate_by_token(std::string_view token) const {
    std::string digest = sha256_hex(token);
    const Candidate* found = nullptr;
    // Every candidate is compared, so the time taken does not reveal which one matched.
    for (const Candidate& candidate : candidates)
        if (constant_time_equal(candidate.token_sha256, digest) && !found)
            found = &candidate;
    return found;
}

const Candidate* DataSet::candidate_by_id(std::string_view id) const {
    for (const Candidate& candidate : candidates)
        if (candidate.id == id)
            return &candidate;
    return nullptr;
}

const TestPackage* DataSet::test(std::string_view id) const {
    auto found = tests.find(std::string(id));
    return found == tests.end() ? nullptr : &found->second;
}

// Missing, non-numeric or zero minutes fall back to 30 for listening and 60 for the other
// sections.
double content_minutes(std::string_view section, const Json& content) {
    if (content.is_object() && content.contains("minutes") && content["minutes"].is_number()) {
        double minutes = content["minutes"].get<double>();
        if (minutes != 0)
            return minutes;
    }
    return section == "listening" ? 30 : 60;
}

// Only listening has review time. Unlike minutes, an explicit 0 is kept here.
double content_review_minutes(std::string_view section, const Json& content) {
    if (section != "listening")
        return 0;
    if (content.is_object() && content.contains("review_minutes") && content["review_minutes"].is_number())
        return content["review_minutes"].get<double>();
    return 2;
}

std::string release_name(Release release) {
    switch (release) {
    case Release::OnSubmit:
        return "on_submit";
    case Release::AfterClose:
        return "after_close";
    case Release::Manual:
        return "manual";
    }
    // Reached only for a value outside the enum's named cases.
    return "on_submit";
}

Result<DataSet> load_data_set(const std::filesystem::path& file, const DataSetOptions& options) {
    auto root = read_json(file);
    if (!root)
        return std::move(root).take_error();
    if (!root->is_object())
        return make_error(file.string() + " must hold an object");
    const std::filesystem::path base = file.parent_path();
    DataSet data;

    const Json centre = root->value("centre", Json::object());
    data.centre.name = text_member(centre, "name", "Reference centre");
    data.centre.ai_writing_assessment = bool_member(centre, "ai_writing_assessment", true);
    // Only an integer is taken; otherwise the DataSet's default is left as it is.
    if (centre.contains("assessments_per_day") && centre["assessments_per_day"].is_number_integer())
        data.centre.assessments_per_day = centre["assessments_per_day"].get<int>();

    const Json candidates = root->value("candidates", Json::array());
    for (const Json& entry : candidates) {
        Candidate candidate;
        candidate.id = text_member(entry, "id");
        candidate.name = text_member(entry, "name");
        if (candidate.id.empty())
            return make_error("a candidate needs an id");
        // An empty name is accepted; any other name problem rejects the data set.
        if (NameProblem problem = check_name(candidate.name);
            problem != NameProblem::None && problem != NameProblem::Empty)
            return make_error("candidate " + visible_text(candidate.id) + ": " + name_problem_text(problem));
        // The first candidate's code is not used when another replaces it.
        const bool replaced = options.token_override && data.candidates.empty();
        // A given digest is preferred over a plain token and is stored unchecked, with no length
        // rule.
        if (entry.contains("token_sha256") && entry["token_sha256"].is_string()) {
            candidate.token_sha256 = entry["token_sha256"].get<std::string>();
        } else if (entry.contains("token") && entry["token"].is_string() &&
                   !entry["token"].get<std::string>().empty()) {
            const std::string token = entry["token"].get<std::string>();
            // The length rule is skipped for the entry the override replaces and when short codes
            // are allowed (test mode).
            if (!replaced && !options.short_codes_taken && !code_long_enough(token))
                return make_error("candidate " + visible_text(candidate.id) + ": " + short_code_rule());
            candidate.token_sha256 = sha256_hex(token);
        } else {
            return make_error("candidate " + candidate.id + " needs a token or token_sha256");
        }
        data.candidates.push_back(std::move(candidate));
    }
    // At least one candidate is required, which also makes front() below valid.
    if (data.candidates.empty())
        return make_error("the data set has no candidates");
    if (options.token_override) {
        if (options.token_override->empty())
            return make_error("the access token given to replace the data set's cannot be empty");
        if (!options.short_codes_taken && !code_long_enough(*options.token_override))
            return make_error("the access token given with --token or DIRAZ_CENTRE_TOKEN: " +
                              short_code_rule());
        // Only the first candidate's digest is replaced; any others keep their own.
        data.candidates.front().token_sha256 = sha256_hex(*options.token_override);
    }

    const Json tests = root->value("tests", Json::object());
    for (auto it = tests.begin(); it != tests.end(); ++it) {
        TestPackage test;
        test.id = it.key();
        // The package path is relative to the data file's folder.
        std::filesystem::path package = base / text_member(it.value(), "package");
        auto document = read_json(package);
        if (!document)
            return std::move(document).take_error();
        test.document = std::move(*document);
        // --media-dir is either the one test's media folder or a folder holding a
        // media folder per test, named after the test.
        std::error_code failed;
        // For a test "academic" and --media-dir /m, media comes from /m/academic when that folder
        // exists, else from /m itself. The error_code keeps is_directory from throwing, and a
        // failed check counts as not a folder.
        if (!options.media_dir)
            test.media_dir = base / text_member(it.value(), "media_dir", ".");
        else if (std::filesystem::is_directory(*options.media_dir / test.id, failed))
            test.media_dir = *options.media_dir / test.id;
        else
            test.media_dir = *options.media_dir;
        data.tests.emplace(test.id, std::move(test));
    }

    // Rooms come after tests because parse_room looks its test up in data.
    for (const Json& entry : root->value("rooms", Json::array())) {
        auto room = parse_room(entry, data, options);
        if (!room)
            return std::move(room).take_error();
        // A duplicate is found among the rooms already added, so the second room with a code is
        // the one reported.
        if (data.room(room->code))
            return make_error("room " + room->code + " is listed twice");
        data.rooms.push_back(std::move(*room));
    }
    return data;
}

} // namespace diraz::centre
