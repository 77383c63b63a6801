/*
 * Checks a teacher's room request and writes the room through the store, and adds candidates to a
 * room all or none. create_room checks the fields in a fixed order and returns at the first
 * refusal: required text, code, title, test and version, times, release, join, then sections. It
 * then inserts the room, drawing a fresh code on a clash when none was given. Each refusal carries
 * a RoomProblem and a detail, which room_problem_code and room_problem_text turn into a page code
 * or an English sentence. add_candidates checks every name before any store call and stores only
 * the SHA-256 digest of each access code from new_access_code.
 */
#include "room_setup.h"

#include "security.h"
#include "text.h"

#include <algorithm>

namespace diraz::centre {

namespace {

constexpr const char* section_names[] = {"listening", "reading", "writing"};
constexpr size_t max_title_characters = 200;

// The only room codes the application can type: CV- and four digits.
bool plain_room_code(const std::string& code) {
    // Requires exactly seven bytes: the prefix, then four digits. The caller upper-cases the code
    // first, so "cv-4827" passes as "CV-4827".
    return code.size() == 7 && code.rfind("CV-", 0) == 0 &&
           std::all_of(code.begin() + 3, code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

RoomOutcome refuse(RoomProblem problem, std::string detail = {}) {
    return {std::nullopt, problem, std::move(detail)};
}

// The test document a room of `request` would serve, and the version it names.
RoomOutcome choose_test(Store& store, const DataSet& data, const RoomRequest& request, Room& room,
                        Json& document) {
    // Fills room.test_version and document, or returns a refusal. Each listed version with the
    // room's id, and with the asked-for number when there is one, is assigned in turn, so the last
    // match in the store's list wins.
    auto versions = store.test_versions();
    if (!versions)
        return refuse(RoomProblem::StoreFailed, versions.error());
    for (const TestVersion& version : *versions)
        if (version.id == room.test_id && (!request.version || version.version == *request.version))
            room.test_version = version.version;
    // A version that was asked for but is not in the store is refused, with no fallback to the
    // data set.
    if (request.version && !room.test_version)
        return refuse(RoomProblem::NoVersion, std::to_string(*request.version));
    if (room.test_version) {
        auto package = store.test_package(room.test_id, *room.test_version);
        if (!package || !*package)
            return refuse(RoomProblem::StoreFailed, "the test " + room.test_id + " could not be read");
        // Parsed without exceptions. Unreadable stored text becomes a discarded value rather than
        // an object, so the section checks in create_room refuse it.
        document = Json::parse(**package, nullptr, false);
    } else if (const TestPackage* test = data.test(room.test_id)) {
        document = test->document;
    } else {
        return refuse(RoomProblem::NoTest, room.test_id);
    }
    return {};
}

} // namespace

RoomOutcome create_room(Store& store, const DataSet& data, const RoomRequest& request) {
    Room room;
    // The code and test id are trimmed and the code upper-cased before any check, so every
    // comparison and the stored record use those forms.
    room.code = to_upper(trim(request.code));
    room.title = trim(request.title);
    room.test_id = trim(request.test_id);
    const std::pair<const std::string*, const char*> needed[] = {{&room.title, "title"},
                                                                 {&room.test_id, "test"},
                                                                 {&request.opens, "opens"},
                                                                 {&request.closes, "closes"}};
    // The first empty field, checked in the order title, test, opens, closes, is named in the
    // detail.
    for (const auto& [value, name] : needed)
        if (trim(*value).empty())
            return refuse(RoomProblem::Missing, name);
    // Tests the request's own code, so a code of only spaces trims to empty and is refused rather
    // than replaced by a drawn one.
    if (!request.code.empty() && !plain_room_code(room.code))
        return refuse(RoomProblem::BadCode);
    // A title is shown wherever the room is, as text; it follows the rules of a name.
    if (check_name(room.title) != NameProblem::None || room.title.size() > max_title_characters)
        return refuse(RoomProblem::BadTitle);

    Json document;
    if (RoomOutcome chosen = choose_test(store, data, request, room, document);
        chosen.problem != RoomProblem::None)
        return chosen;

    // Both times must parse and the room must close strictly after it opens; equal times are
    // refused.
    auto opens = parse_time(request.opens);
    auto closes = parse_time(request.closes);
    if (!opens || !closes || *closes <= *opens)
        return refuse(RoomProblem::BadTimes);
    room.opens_at = *opens;
    room.closes_at = *closes;

    if (request.release == "on_submit")
        room.release = Release::OnSubmit;
    else if (request.release == "after_close")
        room.release = Release::AfterClose;
    else if (request.release == "manual")
        room.release = Release::Manual;
    else
        return refuse(RoomProblem::BadRelease);

    // An empty invited list means only added candidates may join; leaving it unset lets any
    // candidate of the centre in.
    if (request.join == "invited")
        room.invited = std::vector<std::string>();
    else if (request.join != "everyone")
        return refuse(RoomProblem::BadJoin);

    // The sections in the test's order, each once; without a choice, every one the test has.
    std::vector<std::string> wanted = request.sections;
    // Each requested name must be one of the three sections and be present in the test document;
    // otherwise the first bad name is refused by name.
    for (const std::string& name : wanted)
        if (std::find(std::begin(section_names), std::end(section_names), name) == std::end(section_names) ||
            !document.is_object() || !document.contains(name))
            return refuse(RoomProblem::BadSection, name);
    // Building from section_names rather than from the request puts sections in the order
    // listening, reading, writing. It also collapses a repeated request to one entry, with minutes
    // taken from that section's content.
    for (const char* name : section_names) {
        const bool chosen = wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
        if (chosen && document.is_object() && document.contains(name))
            room.sections.push_back(
                {name, content_minutes(name, document[name]), content_review_minutes(name, document[name])});
    }
    // Reached only when no sections were requested and the document holds none, or when the
    // document is not an object.
    if (room.sections.empty())
        return refuse(RoomProblem::BadSection);

    // A drawn code is tried a few times: a clash with a room made meanwhile draws again.
    const bool drawn = room.code.empty();
    // A given code gets a single attempt and a drawn one up to 20. A false result from add_room
    // means the code is taken, while a store error ends the loop at once.
    for (int tries = 0; tries < (drawn ? 20 : 1); ++tries) {
        if (drawn) {
            const std::string bytes = random_bytes(2);
            // Two random bytes give 0 to 65535, reduced to 1000 to 9999. For example, bytes 0x12
            // and 0x34 make 4660, and 4660 % 9000 + 1000 = 5660, giving CV-5660.
            const unsigned number =
                (static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1])) % 9000 +
                1000;
            room.code = "CV-" + std::to_string(number);
        }
        auto added = store.add_room(room);
        if (!added)
            return refuse(RoomProblem::StoreFailed, added.error());
        if (*added)
            return {room, RoomProblem::None, {}};
    }
    // The detail names the last code tried.
    return refuse(RoomProblem::Exists, room.code);
}

const char* room_problem_code(RoomProblem problem) {
    switch (problem) {
    case RoomProblem::None:
        return "";
    case RoomProblem::Missing:
        return "missing";
    case RoomProblem::BadCode:
        return "bad_code";
    case RoomProblem::BadTitle:
        return "bad_title";
    case RoomProblem::NoTest:
        return "no_test";
    case RoomProblem::NoVersion:
        return "no_version";
    case RoomProblem::BadTimes:
        return "bad_times";
    case RoomProblem::BadRelease:
        return "bad_release";
    case RoomProblem::BadSection:
        return "bad_section";
    case RoomProblem::BadJoin:
        return "bad_join";
    case RoomProblem::Exists:
        return "room_exists";
    case RoomProblem::StoreFailed:
        return "server_error";
    }
    // Covers a value outside the enumerators, which the switch does not return for.
    return "server_error";
}

std::string room_problem_text(const RoomOutcome& outcome) {
    const std::string& detail = outcome.detail;
    switch (outcome.problem) {
    case RoomProblem::None:
        return "";
    case RoomProblem::Missing:
        return "the room needs its " + detail + " (create-room needs --title, --test, --opens and --closes)";
    case RoomProblem::BadCode:
        return "a room code is CV- and four digits, as students type it (CV-4827)";
    case RoomProblem::BadTitle:
        return "the title must be one line of up to 200 characters, without control characters";
    case RoomProblem::NoTest:
        return "there is no test " + detail + " (neither imported nor in the data set)";
    case RoomProblem::NoVersion:
        return "the test has no imported version " + detail;
    case RoomProblem::BadTimes:
        return "--opens and --closes must be times like 2030-03-01T08:30:00Z, the closing one later";
    case RoomProblem::BadRelease:
        return "--release takes on_submit, after_close or manual";
    case RoomProblem::BadSection:
        return detail.empty() ? "the room needs at least one section of the test"
                              : "the test has no section \"" + detail + "\"";
    case RoomProblem::BadJoin:
        return "--join takes invited or everyone";
    case RoomProblem::Exists:
        return "a room " + detail + " exists already";
    case RoomProblem::StoreFailed:
        return detail;
    }
    // As in room_problem_code, a value outside the enumerators falls through to the detail.
    return detail;
}

CandidatesOutcome add_candidates(Store& store, const std::string& room_code,
                                 const std::vector<std::string>& names) {
    CandidatesOutcome outcome;
    std::vector<Candidate> candidates;
    // line counts every entry, blanks included, so a fault's line matches the position the teacher
    // gave it, starting at 1.
    for (size_t line = 0; line < names.size(); ++line) {
        std::string name = trim(names[line]);
        if (name.empty())
            continue;
        // A refused name is recorded and the scan goes on, so one reply lists every bad line.
        if (NameProblem problem = check_name(name); problem != NameProblem::None) {
            outcome.faults.push_back({line + 1, problem});
            continue;
        }
        // The plain access code stays only in the reply; the record passed to the store holds its
        // SHA-256 digest.
        NewCandidate made{"c-" + uuid_v4(), name, new_access_code("")};
        candidates.push_back({made.id, made.name, sha256_hex(made.access_code)});
        outcome.added.push_back(std::move(made));
    }
    outcome.no_names = candidates.empty() && outcome.faults.empty();
    // Checked after every name has been read, so more than 500 valid names are refused as a whole,
    // even though codes were already made for them.
    outcome.too_many = candidates.size() > max_names_at_once;
    // Clearing added on any refusal keeps codes from being shown for candidates that were never
    // stored.
    if (!outcome.faults.empty() || outcome.no_names || outcome.too_many) {
        outcome.added.clear();
        return outcome;
    }
    // The room code is trimmed and upper-cased in the same way create_room stores it.
    auto added = store.add_candidates(candidates, to_upper(trim(room_code)));
    if (!added) {
        outcome.failure = added.error();
        outcome.added.clear();
        return outcome;
    }
    outcome.result = *added;
    // Any store result other than Added withholds the codes, while result still reports which case
    // it was.
    if (*added != CandidatesAdded::Added)
        outcome.added.clear();
    return outcome;
}

std::string new_access_code(const std::string& prefix) {
    // Holds 31 characters; sizeof also counts the terminating null, hence the minus one below.
    static constexpr char alphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
    std::string bytes = random_bytes(generated_code_letters);
    std::string code = prefix;
    // A dash goes before every fifth character after the first, so ten bytes give two groups of
    // five. Each byte picks a character by remainder; for example, a byte of 200 picks index 200 %
    // 31 = 14.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 5 == 0)
            code.push_back('-');
        // 256 is not a multiple of 31; the slight lean towards the first letters
        // leaves well over 90 bits of guessing.
        code.push_back(alphabet[static_cast<unsigned char>(bytes[i]) % (sizeof alphabet - 1)]);
    }
    return code;
}

} // namespace diraz::centre
