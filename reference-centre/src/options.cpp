/*
 * Turns the command-line words into an Options value. It starts from the built-in defaults and the
 * environment's token and database, then applies each option in the order given, so a later
 * repetition replaces an earlier one. Every option except --help, -h and --test-mode takes the
 * word after it as its value. Numbers must fill their whole word and meet a minimum set per
 * option. The first bad word stops parsing with a message naming the option, and --state is
 * required only when help was not asked for.
 */
#include "options.h"

#include <charconv>
#include <sstream>

namespace diraz::centre {

namespace {

// Accepts a number only when from_chars uses up the whole text. An empty word, "12x", a leading
// space, a leading plus and a value outside T's range all fail, and the message quotes the word as
// typed.
template <typename T> Result<T> parse_number(const std::string& name, const std::string& text) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return make_error(name + " needs a number, not \"" + text + "\"");
    return value;
}

// Splits on commas and matches each item exactly, so case matters, and a repeated kind is kept as
// a repeat. "500,,429" fails on its empty middle item, but the trailing comma in "500," adds no
// empty item, because getline stops at the end of the text.
Result<std::vector<FaultKind>> parse_kinds(const std::string& text) {
    std::vector<FaultKind> kinds;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        if (item == "500")
            kinds.push_back(FaultKind::ServerError);
        else if (item == "429")
            kinds.push_back(FaultKind::RateLimited);
        else if (item == "hang")
            kinds.push_back(FaultKind::Hang);
        else if (item == "drop")
            kinds.push_back(FaultKind::Drop);
        else if (item == "delay")
            kinds.push_back(FaultKind::Delay);
        else
            return make_error("--fault-kinds takes 500, 429, hang, drop and delay, not \"" + item + "\"");
    }
    // An empty value yields no item at all and is refused here.
    if (kinds.empty())
        return make_error("--fault-kinds needs at least one kind");
    return kinds;
}

} // namespace

std::string usage_text() {
    return "Usage: diraz-reference-centre --state DIR [options]\n"
           "\n"
           "  --state DIR               folder of the database (created when missing)\n"
           "  --database URL            keep the records in PostgreSQL instead\n"
           "                            (also DIRAZ_CENTRE_DATABASE in the environment)\n"
           "  --threads N               threads serving requests (default 64)\n"
           "  --data FILE               data set (default: the demo data set)\n"
           "  --port N                  port on 127.0.0.1 (default 8151; 0 picks a free one)\n"
           "  --token TOKEN             replaces the first candidate's access token\n"
           "                            (also DIRAZ_CENTRE_TOKEN in the environment)\n"
           "  --media-dir DIR           folder of every test's media files, or of one\n"
           "                            folder per test named after the test\n"
           "  --media-expires-in S      lifetime of media addresses in seconds (default 3600)\n"
           "  --grace-seconds S         answers still taken after a deadline (default 30)\n"
           "  --assess-seconds S        time a writing assessment runs (default 4)\n"
           "  --clock-file FILE         read the time from FILE (milliseconds since the epoch)\n"
           "  --test-mode               for tests: take access codes shorter than the centre's own\n"
           "  --fault-rate R            share of requests that meet a fault, 0 to 1 (default 0)\n"
           "  --fault-kinds LIST        from 500,429,hang,drop,delay (default 500,429,hang,drop)\n"
           "  --fault-seed N            seed of the fault choice (default 1)\n"
           "  --fault-delay-ms N        length of a delay fault (default 1500)\n"
           "  --fault-hang-seconds N    length of a hang fault (default 120)\n";
}

Result<Options> parse_options(const std::vector<std::string>& arguments, const char* environment_token,
                              const std::filesystem::path& default_data_file,
                              const char* environment_database) {
    Options options;
    // The defaults and the environment values are set before the loop so that any matching option
    // below replaces them; the command line therefore wins over the environment.
    options.data_file = default_data_file;
    if (environment_database && *environment_database)
        options.database = std::string(environment_database);
    if (environment_token && *environment_token)
        options.token = std::string(environment_token);
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // Help and test mode are the only switches without a value; every other name must be
        // followed by one.
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name == "--test-mode") {
            options.test_mode = true;
            continue;
        }
        // A name in the last position has no value to take. One that starts with "--" is reported
        // as lacking its value, and anything else as unknown.
        if (i + 1 >= arguments.size())
            return make_error(name.rfind("--", 0) == 0 ? name + " needs a value"
                                                       : "unknown argument: " + name);
        // Advancing i here makes the loop skip the value word, so a value that itself starts with
        // "--" is taken as a value, not as an option.
        const std::string& value = arguments[++i];
        // Used by every integer option. It parses the value as an int, enforces that option's
        // minimum, and writes the target only when both pass, so the default stays otherwise; for
        // example, --threads 0 is refused with "must be at least 1".
        auto integer = [&](int& target, int minimum) -> Result<void> {
            auto number = parse_number<int>(name, value);
            if (!number)
                return std::move(number).take_error();
            if (*number < minimum)
                return make_error(name + " must be at least " + std::to_string(minimum));
            target = *number;
            return {};
        };
        // Stays a success for the options that set a field directly; the check after the chain
        // returns the first failure from the integer helper.
        Result<void> outcome;
        if (name == "--port") {
            // Zero passes the minimum and is the free-port choice; the upper bound is checked only
            // when parsing succeeded.
            outcome = integer(options.port, 0);
            if (outcome && options.port > 65535)
                return make_error("--port must be at most 65535");
        } else if (name == "--state") {
            options.state_dir = value;
        } else if (name == "--data") {
            options.data_file = value;
        } else if (name == "--database") {
            options.database = value;
        } else if (name == "--threads") {
            outcome = integer(options.threads, 1);
        } else if (name == "--token") {
            options.token = value;
        } else if (name == "--media-dir") {
            options.media_dir = std::filesystem::path(value);
        } else if (name == "--clock-file") {
            options.clock_file = std::filesystem::path(value);
        } else if (name == "--media-expires-in") {
            outcome = integer(options.media_expires_in, 1);
        } else if (name == "--grace-seconds") {
            outcome = integer(options.grace_seconds, 0);
        } else if (name == "--assess-seconds") {
            outcome = integer(options.assess_seconds, 0);
        } else if (name == "--fault-rate") {
            auto rate = parse_number<double>(name, value);
            if (!rate)
                return std::move(rate).take_error();
            // Both bounds are inclusive, so 0 and 1 are accepted.
            if (*rate < 0 || *rate > 1)
                return make_error("--fault-rate must be from 0 to 1");
            options.fault.rate = *rate;
        } else if (name == "--fault-kinds") {
            auto kinds = parse_kinds(value);
            if (!kinds)
                return std::move(kinds).take_error();
            options.fault.kinds = std::move(*kinds);
        } else if (name == "--fault-seed") {
            // Read as an unsigned 64-bit value, so a seed such as -1 fails to parse instead of
            // wrapping round.
            auto seed = parse_number<std::uint64_t>(name, value);
            if (!seed)
                return std::move(seed).take_error();
            options.fault.seed = *seed;
        } else if (name == "--fault-delay-ms") {
            outcome = integer(options.fault.delay_ms, 0);
        } else if (name == "--fault-hang-seconds") {
            outcome = integer(options.fault.hang_seconds, 0);
        } else {
            return make_error("unknown argument: " + name);
        }
        if (!outcome)
            return std::move(outcome).take_error();
    }
    // Skipping this check under help lets --help run with no other options.
    if (!options.help && options.state_dir.empty())
        return make_error("--state DIR is required: the folder where the centre keeps its records");
    return options;
}

} // namespace diraz::centre
