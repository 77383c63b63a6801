/*
 * Runs the centre's admin commands against the store named by the global options. run_admin finds
 * the first argument that names a command, parses the words before it as global options and the
 * words after it into named values and positional words, loads the data set, opens the store and
 * hands them to one function per command. Each function writes its result to standard output and
 * problems to standard error, and returns the exit status: 0 on success, 2 for most mistakes in
 * the arguments, 1 when the store, the data set or the request is refused. export_csv turns a
 * room's attempts into CSV through a Centre built only for that command.
 */
#include "admin.h"

#include "centre.h"
#include "input_rules.h"
#include "room_setup.h"
#include "security.h"
#include "startup.h"
#include "test_import.h"
#include "text.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <map>
#include <sstream>

#include <unistd.h>

namespace diraz::centre {

namespace {

std::string admin_usage() {
    return "Usage: diraz-reference-centre admin --state DIR [--data FILE] [--database URL] [--test-mode] "
           "COMMAND [options]\n"
           "\n"
           "  create-room --code CODE --test TEST --title TITLE --opens TIME --closes TIME\n"
           "              [--release on_submit|after_close|manual] [--sections listening,reading,writing]\n"
           "              [--version N] [--join invited|everyone]\n"
           "      a room for the candidates added to it; TIME as 2030-03-01T08:30:00Z; an imported\n"
           "      test's latest version unless --version names one, else the data set's test;\n"
           "      --join everyone lets any candidate of the centre join\n"
           "  add-candidates --room CODE NAME...\n"
           "      adds candidates to a room made here and prints each one's access code, once\n"
           "  release --room CODE\n"
           "      releases the results of a room whose results wait for the teacher\n"
           "  export --room CODE\n"
           "      prints the room's results as CSV\n"
           "  close-room --room CODE\n"
           "      closes an open room now, before its closing time\n"
           "  teacher-code\n"
           "      makes a new code for the teacher's page and prints it, once\n"
           "  import-test FOLDER|FILE.zip\n"
           "      checks a test's source folder and stores it with its media as the test's next version\n"
           "  list-tests\n"
           "      lists the imported tests and their versions\n";
}

// Reads "--name value" pairs; the rest are positional.
struct Arguments {
    std::map<std::string, std::string> named;
    std::vector<std::string> positional;
};

// Every word starting with -- takes the next word as its value, even when that word also starts
// with --; a repeated name keeps its last value. Example: --room A1 Ann Bo gives named --room as
// A1 and positional Ann and Bo, while a trailing --room alone is an error.
Result<Arguments> read_arguments(const std::vector<std::string>& list) {
    Arguments arguments;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].rfind("--", 0) == 0) {
            if (i + 1 >= list.size())
                return make_error(list[i] + " needs a value");
            arguments.named[list[i]] = list[i + 1];
            ++i;
        } else {
            arguments.positional.push_back(list[i]);
        }
    }
    return arguments;
}

// One CSV field: quoted, quotes doubled, and a leading character a spreadsheet
// would take for a formula turned into text.
std::string csv_field(const std::string& value) {
    std::string text = value;
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                          text[0] == '\t' || text[0] == '\r'))
        text.insert(text.begin(), '\'');
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

// Empty unless holder[section] is an object with a numeric band; the default stream format prints
// 6.5 as 6.5 and 7.0 as 7.
std::string band_text(const Json& holder, const char* section) {
    if (!holder.is_object() || !holder.contains(section) || !holder[section].is_object())
        return "";
    const Json& band = holder[section]["band"];
    if (!band.is_number())
        return "";
    std::ostringstream out;
    out << band.get<double>();
    return out.str();
}

// A missing required value is a usage error with status 2; --release and --join are copied only
// when given, so otherwise the request's own defaults stand.
int create_room(Store& store, const DataSet& data, const Arguments& arguments) {
    auto named = [&](const char* name) -> std::string {
        auto found = arguments.named.find(name);
        return found == arguments.named.end() ? std::string() : found->second;
    };
    RoomRequest request;
    request.code = named("--code");
    request.title = named("--title");
    request.test_id = named("--test");
    request.opens = named("--opens");
    request.closes = named("--closes");
    if (request.code.empty() || request.title.empty() || request.test_id.empty() || request.opens.empty() ||
        request.closes.empty()) {
        std::cerr << "create-room needs --code, --title, --test, --opens and --closes\n";
        return 2;
    }
    if (arguments.named.count("--release"))
        request.release = named("--release");
    if (arguments.named.count("--join"))
        request.join = named("--join");
    const std::string version = named("--version");
    if (!version.empty()) {
        long long number = 0;
        // The whole text must parse as a number of at least 1, so 2x, 0 and -1 are refused.
        auto [end, failed] = std::from_chars(version.data(), version.data() + version.size(), number);
        if (failed != std::errc() || end != version.data() + version.size() || number < 1) {
            std::cerr << "--version takes a version number from list-tests\n";
            return 2;
        }
        request.version = number;
    }
    // A missing --sections gives no names at all, while listening,,reading gives an empty name
    // between the two.
    std::stringstream list(named("--sections"));
    for (std::string name; std::getline(list, name, ',');)
        request.sections.push_back(name);

    RoomOutcome outcome = diraz::centre::create_room(store, data, request);
    if (!outcome.room) {
        std::cerr << room_problem_text(outcome) << "\n";
        // A store failure or an existing room exits with 1, any other refusal with 2.
        return outcome.problem == RoomProblem::StoreFailed || outcome.problem == RoomProblem::Exists ? 1 : 2;
    }
    const Room& room = *outcome.room;
    std::cout << "room " << room.code << " created";
    if (room.test_version)
        std::cout << " with version " << *room.test_version << " of " << room.test_id;
    std::cout << "\n";
    return 0;
}

// fault.line counts names from 1, hence the -1 into positional. Every refusal message is printed
// before the refusal returns 2; only after that are a store failure, a missing room and a data-set
// room checked, each exiting with 1.
int add_candidates(Store& store, const Arguments& arguments) {
    auto room = arguments.named.find("--room");
    if (room == arguments.named.end() || arguments.positional.empty()) {
        std::cerr << "add-candidates needs --room CODE and at least one name\n";
        return 2;
    }
    CandidatesOutcome outcome = diraz::centre::add_candidates(store, room->second, arguments.positional);
    for (const NameFault& fault : outcome.faults)
        std::cerr << "\"" << visible_text(trim(arguments.positional[fault.line - 1]))
                  << "\": " << name_problem_text(fault.problem) << "\n";
    if (outcome.no_names)
        std::cerr << "add-candidates needs at least one name\n";
    if (outcome.too_many)
        std::cerr << "at most " << max_names_at_once << " names are added at once\n";
    if (outcome.refused())
        return 2;
    if (!outcome.failure.empty()) {
        std::cerr << outcome.failure << "\n";
        return 1;
    }
    if (outcome.result == CandidatesAdded::NoRoom) {
        std::cerr << "there is no room " << room->second << "\n";
        return 1;
    }
    if (outcome.result == CandidatesAdded::DataSetRoom) {
        std::cerr << "room " << room->second
                  << " comes from the data set; list its candidates in the data set instead\n";
        return 1;
    }
    // The only time the codes exist outside the students' hands: the centre keeps digests.
    std::cout << "candidate\tname\taccess code\n";
    for (const NewCandidate& candidate : outcome.added)
        std::cout << candidate.id << "\t" << candidate.name << "\t" << candidate.access_code << "\n";
    return 0;
}

int release(Store& store, const Arguments& arguments) {
    auto room = arguments.named.find("--room");
    if (room == arguments.named.end()) {
        std::cerr << "release needs --room CODE\n";
        return 2;
    }
    // Room codes are looked up in upper case, while the messages echo the code as typed.
    auto released = store.release_room(to_upper(room->second));
    if (!released) {
        std::cerr << released.error() << "\n";
        return 1;
    }
    if (!released->found) {
        std::cerr << "there is no room " << room->second << "\n";
        return 1;
    }
    // A found room whose release is not manual is refused with status 1.
    if (!released->manual) {
        std::cerr << "room " << room->second
                  << " releases its results by itself; there is nothing to release\n";
        return 1;
    }
    std::cout << "results of room " << to_upper(room->second) << " released\n";
    return 0;
}

int close_room(Store& store, const Arguments& arguments, Millis now) {
    auto room = arguments.named.find("--room");
    if (room == arguments.named.end()) {
        std::cerr << "close-room needs --room CODE\n";
        return 2;
    }
    // now comes from the admin clock, which a clock file given in the options replaces.
    auto closed = store.close_room(to_upper(room->second), now);
    if (!closed) {
        std::cerr << closed.error() << "\n";
        return 1;
    }
    if (!closed->found) {
        std::cerr << "there is no room " << room->second << "\n";
        return 1;
    }
    if (!closed->was_open) {
        std::cerr << "room " << room->second << " is not open; only an open room is closed early\n";
        return 1;
    }
    std::cout << "room " << to_upper(room->second) << " closed at " << format_time(now) << "\n";
    return 0;
}

int import_test_folder(Store& store, const std::filesystem::path& test_store, const Arguments& arguments,
                       Millis now) {
    if (arguments.positional.size() != 1) {
        std::cerr << "import-test needs the test's source folder\n";
        return 2;
    }
    const std::filesystem::path source = arguments.positional[0];
    // Only a lower-case .zip extension chooses the zip importer; any other path is read as a
    // folder.
    ImportOutcome outcome = source.extension() == ".zip" ? import_test_zip(store, test_store, source, now)
                                                         : import_test(store, test_store, source, now);
    // Source errors are listed one per line before their count; a failure without source errors is
    // reported on its own.
    for (const SourceError& error : outcome.errors)
        std::cerr << error_text(error) << "\n";
    if (!outcome.errors.empty()) {
        std::cerr << "the test was not imported: " << outcome.errors.size() << " fault(s)\n";
        return 1;
    }
    if (!outcome.failure.empty()) {
        std::cerr << "the test was not imported: " << outcome.failure << "\n";
        return 1;
    }
    std::cout << "test " << outcome.id << " imported as version " << outcome.version << "\n";
    return 0;
}

int list_tests(Store& store) {
    auto versions = store.test_versions();
    if (!versions) {
        std::cerr << versions.error() << "\n";
        return 1;
    }
    std::cout << "test\tversion\tvariant\ttitle\timported\n";
    for (const TestVersion& version : *versions)
        std::cout << version.id << "\t" << version.version << "\t" << version.variant << "\t" << version.title
                  << "\t" << format_time(version.imported_at) << "\n";
    return 0;
}

} // namespace

// The code is upper-cased for the lookup; store errors pass through unchanged and an unknown room
// is an error naming the code as given. Rows end in CR LF for a file and in LF on a terminal.
Result<std::string> export_csv(Store& store, const Centre& centre, const std::string& code,
                               bool for_terminal) {
    auto room = store.room(to_upper(code));
    if (!room)
        return std::move(room).take_error();
    if (!*room)
        return make_error("there is no room " + code);
    auto attempts = store.room_attempts((*room)->code);
    if (!attempts)
        return std::move(attempts).take_error();
    const char* row_end = for_terminal ? "\n" : "\r\n";
    std::string csv = "candidate,name,status,started_at,submitted_at,listening,reading,writing,overall";
    csv += row_end;
    // served is set only while the data set still has the room's test; without it every attempt's
    // results stay null and its band columns empty.
    const Room* served = centre.data().test((*room)->test_id) ? &**room : nullptr;
    for (const Attempt& attempt : *attempts) {
        Json view = centre.with_records([&] { return centre.attempt_json(attempt, served, centre.now()); });
        // Results are asked for only for submitted attempts, so an unsubmitted one leaves the four
        // band columns empty.
        Json results =
            served && attempt.submitted ? centre.teacher_results(attempt, *served, centre.now()) : Json();
        std::vector<std::string> fields = {
            attempt.candidate_id,
            attempt.candidate_name,
            view.value("status", ""),
            view.value("started_at", ""),
            view["submitted_at"].is_string() ? view["submitted_at"].get<std::string>() : "",
            band_text(results, "listening"),
            band_text(results, "reading"),
            band_text(results, "writing"),
            band_text(results, "overall"),
        };
        // The fields follow the header's order; on a terminal each one goes through visible_text
        // before quoting.
        for (size_t i = 0; i < fields.size(); ++i)
            csv += (i ? "," : "") + csv_field(for_terminal ? visible_text(fields[i]) : fields[i]);
        csv += row_end;
    }
    return csv;
}

// The first argument equal to a command name ends the global options, so a global option's value
// must not be one of these words.
int run_admin(const std::vector<std::string>& arguments, const char* default_data_file,
              const char* environment_database) {
    static const std::vector<std::string> commands = {"create-room", "add-candidates", "release",
                                                      "export",      "teacher-code",   "import-test",
                                                      "list-tests",  "close-room"};
    size_t at = 0;
    while (at < arguments.size() &&
           std::find(commands.begin(), commands.end(), arguments[at]) == commands.end())
        ++at;
    // With no command word at all, the usage is printed and the exit status is 2.
    if (at == arguments.size()) {
        std::cerr << admin_usage();
        return 2;
    }
    std::vector<std::string> global(arguments.begin(), arguments.begin() + static_cast<long>(at));
    auto options = parse_options(global, nullptr, default_data_file, environment_database);
    if (!options) {
        std::cerr << "diraz-reference-centre admin: " << options.error() << "\n\n" << admin_usage();
        return 2;
    }
    auto rest = read_arguments(
        std::vector<std::string>(arguments.begin() + static_cast<long>(at) + 1, arguments.end()));
    if (!rest) {
        std::cerr << rest.error() << "\n";
        return 2;
    }
    // A clock file in the options replaces the system clock for the data set's start time and for
    // the commands that take now.
    Clock clock = options->clock_file ? Clock(*options->clock_file) : Clock();
    DataSetOptions data_options;
    data_options.media_dir = options->media_dir;
    data_options.started_at = clock.now();
    data_options.short_codes_taken = options->test_mode;
    auto data = load_data_set(options->data_file, data_options);
    if (!data) {
        std::cerr << "the data set could not be loaded: " << data.error() << "\n";
        return 1;
    }
    auto store = open_store(*options);
    if (!store) {
        std::cerr << store.error() << "\n";
        return 1;
    }
    const std::string& command = arguments[at];
    if (command == "create-room")
        return create_room(**store, *data, *rest);
    if (command == "add-candidates")
        return add_candidates(**store, *rest);
    if (command == "release")
        return release(**store, *rest);
    if (command == "import-test")
        return import_test_folder(**store, test_store_dir(options->state_dir), *rest, clock.now());
    if (command == "list-tests")
        return list_tests(**store);
    if (command == "close-room")
        return close_room(**store, *rest, clock.now());
    if (command == "teacher-code") {
        // Only the digest from sha256_hex is stored, so the printed line is the one place the code
        // itself appears.
        std::string code = new_access_code("teacher-");
        auto saved = (*store)->set_setting("teacher_code_sha256", sha256_hex(code));
        if (!saved) {
            std::cerr << saved.error() << "\n";
            return 1;
        }
        std::cout << code << "\n";
        return 0;
    }
    // Every other command has returned by here, so what remains is export.
    auto room = rest->named.find("--room");
    if (room == rest->named.end()) {
        std::cerr << "export needs --room CODE\n";
        return 2;
    }
    // The Centre is built only for export, and it takes the loaded data set by move.
    CentreSettings settings;
    settings.test_store = test_store_dir(options->state_dir);
    Centre centre(std::move(*data), **store, clock, settings);
    // A name recorded before names were checked could still hold a terminal's control
    // sequences: on a terminal every such character is shown as an escape instead.
    auto csv = export_csv(**store, centre, room->second, isatty(STDOUT_FILENO) == 1);
    if (!csv) {
        std::cerr << csv.error() << "\n";
        return 1;
    }
    std::cout << *csv;
    return 0;
}

} // namespace diraz::centre
