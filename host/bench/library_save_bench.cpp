// Measures library_save against the physical floor of writing the same bytes
// (write, fsync, rename) on the same file system, side by side in one run.

#include "store/json_check.h"
#include "store/library.h"
#include "util/unique_fd.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Returns the time elapsed since `start` in fractional milliseconds. It uses the steady clock, so
// changes to the wall clock during a round cannot skew a timing.
double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A library of many submitted practice attempts with answers, highlights,
// essays and marked questions, in the compact form the UI layer writes.
class LibraryGenerator {
  public:
    // Adds whole attempts until the next one would pass `target_bytes`, so the result stays at or
    // under the target. The `+ 1` leaves room for a comma, even for the first attempt. Example:
    // with `out` at 1000 bytes, a 400-byte attempt and the 13-byte tail, 1414 > 1400 stops the
    // loop at a 1400 target. The generator keeps its random and time state between calls, so a
    // second call produces a different library.
    std::string make(std::size_t target_bytes) {
        std::string out = R"({"format":"diraz.library","version":1,"practice":[)";
        const std::string tail = R"(],"rooms":[]})";
        bool first = true;
        for (;;) {
            std::string attempt = make_attempt();
            if (out.size() + attempt.size() + 1 + tail.size() > target_bytes)
                break;
            if (!first)
                out += ',';
            first = false;
            out += attempt;
        }
        return out + tail;
    }

  private:
    // Builds UUID-shaped text from two 64-bit draws. The third group always starts with 4, and
    // `0x8000 | (… & 0x3fff)` sets the top two bits of the fourth group to binary 10. The 36
    // characters plus the terminator fit the 40-byte buffer.
    std::string uuid() {
        char text[40];
        unsigned long long a = m_random(), b = m_random();
        std::snprintf(text, sizeof text, "%08llx-%04llx-4%03llx-%04llx-%012llx", a >> 32, (a >> 16) & 0xffff,
                      a & 0xfff, 0x8000 | ((b >> 48) & 0x3fff), b & 0xffffffffffffULL);
        return text;
    }

    // Some vocabulary entries are already JSON escape sequences (backslash-quote, backslash-n),
    // and some are non-ASCII UTF-8. The text can go straight into JSON strings, and it makes the
    // check handle escapes and multibyte characters.
    std::string words(int count) {
        static const char* const vocabulary[] = {"the",
                                                 "university",
                                                 "students",
                                                 "research",
                                                 "increase",
                                                 "significant",
                                                 "however",
                                                 "environment",
                                                 "\xd1\x80\xd0\xbe\xd1\x81\xd1\x82",
                                                 "o\xca\xbbquvchilar",
                                                 "talabalar",
                                                 "government",
                                                 "technology",
                                                 "should",
                                                 "because",
                                                 "\\\"quoted\\\"",
                                                 "line\\nbreak",
                                                 "percent"};
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                text += ' ';
            // Each word uses two draws, one for the pick and one for the roughly one-in-fifteen
            // period. Changing the order or number of draws anywhere in the generator changes
            // every library after that point.
            text += vocabulary[m_random() % std::size(vocabulary)];
            if (m_random() % 15 == 0)
                text += '.';
        }
        return text;
    }

    // Produces one section's saved work. Answers are keyed "1" to `questions`, with one to three
    // words each, followed by fixed flags and two highlights that carry fresh UUIDs. Only
    // listening records get `audioStartedAt`, set 4000 ms after the attempt's time.
    std::string work_record(int questions, bool listening) {
        std::string out = R"({"answers":{)";
        for (int q = 1; q <= questions; ++q)
            out += (q > 1 ? "," : "") +
                   ("\"" + std::to_string(q) + "\":\"" + words(1 + static_cast<int>(m_random() % 3)) + "\"");
        out += R"(},"flags":[3,17,28],"highlights":{"p1-2":[{"id":")" + uuid() +
               R"(","start":12,"end":48,"note":")" + words(8) + R"("}],"p2-4":[{"id":")" + uuid() +
               R"(","start":3,"end":19}]})";
        if (listening)
            out += R"(,"audioStartedAt":)" + std::to_string(m_time + 4000);
        return out + "}";
    }

    // The raw, total and band values are fixed text, whatever rows follow. `m_random() % 4` is
    // zero about one time in four, and that makes a question's `correct` false.
    std::string score(int questions) {
        std::string out = R"({"raw":31,"total":40,"band":7,"questions":[)";
        for (int q = 1; q <= questions; ++q) {
            out += (q > 1 ? "," : "") +
                   (R"({"number":)" + std::to_string(q) + R"(,"answer":")" + words(1) + R"(","correct":)" +
                    (m_random() % 4 ? "true" : "false") + R"(,"accepted":[")" + words(1) + R"("]})");
        }
        return out + "]}";
    }

    // Each attempt moves the clock forward by one day (86,400,000 ms), so `createdAt` grows across
    // the library. Every section deadline is one hour after the start, and its submission is 50
    // minutes after it.
    std::string make_attempt() {
        m_time += 86'400'000;
        const std::string t = std::to_string(m_time);
        std::string out =
            R"({"id":")" + uuid() +
            R"(","testId":"academic-1","testTitle":"Academic Practice Test 1","variant":"academic",)"
            R"("sections":["listening","reading","writing"],"conditions":"exam","candidate":"Dilnoza Karimova","createdAt":)" +
            t + R"(,"updatedAt":)" + t + R"(,"status":"submitted","clocks":{)";
        const char* const sections[] = {"listening", "reading", "writing"};
        for (int s = 0; s < 3; ++s) {
            out += std::string(s ? "," : "") + "\"" + sections[s] + R"(":{"startedAt":)" + t +
                   R"(,"deadline":)" + std::to_string(m_time + 3'600'000) +
                   R"(,"pausedMs":0,"pausedAt":null,"submittedAt":)" + std::to_string(m_time + 3'000'000) +
                   "}";
        }
        // The two writing answers (170 and 280 words) and the 281-word task text make up much of
        // each attempt's size.
        out += R"(},"work":{"listening":)" + work_record(40, true) + R"(,"reading":)" +
               work_record(40, false) + R"(,"writing":{"answers":{"1":")" + words(170) + R"(","2":")" +
               words(280) + R"("},"flags":[],"highlights":{}}})";
        out += R"(,"scores":{"listening":)" + score(40) + R"(,"reading":)" + score(40) + "}";
        out += R"(,"writing":{"task2":{"words":281,"prompt":")" + words(40) + R"(","text":")" + words(281) +
               R"(","status":"done","band":6.5,"clientRef":")" + uuid() + R"("}},"feedbackLanguage":"uz"})";
        return out;
    }

    // The fixed seed and start time make every run generate byte-identical libraries, so results
    // from separate runs can be compared.
    std::mt19937_64 m_random{20250307};
    long long m_time = 1'735'689'600'000;
};

// Takes two given time points, so that consecutive steps share a boundary and their spans add up
// to the whole.
double milliseconds_between(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Where the floor's time goes, one step at a time.
struct FloorSteps {
    // Write covers open and write. Fsync covers fsync and close. Rename covers only the rename.
    double write_ms = 0;
    double fsync_ms = 0;
    double rename_ms = 0;
};

// The physical floor: the same bytes written to a fresh file, flushed and
// renamed into place, with nothing else around it.
bool floor_write(const fs::path& dir, const std::string& bytes, FloorSteps* steps = nullptr) {
    // Every call truncates the same temporary and renames it over the same `floor.json`, so rounds
    // replace one file instead of adding new ones.
    const fs::path temporary = dir / "floor.tmp";
    const auto start = Clock::now();
    diraz::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // An open or write failure returns before any step times are stored, so `steps` keeps whatever
    // it held.
    if (!fd.valid() || diraz::write_all(fd.get(), bytes) != 0)
        return false;
    const auto written = Clock::now();
    bool ok = ::fsync(fd.get()) == 0;
    // `close_checked` comes before `&& ok`, so the descriptor is still closed when fsync failed.
    // The close time counts toward the fsync span.
    ok = fd.close_checked() == 0 && ok;
    const auto flushed = Clock::now();
    // The rename is tried only when the write, fsync and close all succeeded. Its span is measured
    // even when it is skipped.
    ok = ok && ::rename(temporary.c_str(), (dir / "floor.json").c_str()) == 0;
    if (steps)
        *steps = {milliseconds_between(start, written), milliseconds_between(written, flushed),
                  milliseconds_between(flushed, Clock::now())};
    return ok;
}

// Takes its copy by value, so sorting leaves the caller's order alone. An even count averages the
// two middle values, for example {4,1,3,2} gives (2+3)/2 = 2.5. Callers must pass a non-empty
// vector, which a round count of at least 1 provides.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Dereferences the smallest element, so the vector must not be empty.
double minimum(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// A failed step ends the process with status 2, so no failed attempt ever enters the timings. The
// elapsed time includes everything the callable does.
template <typename Work> double time_once(Work&& work) {
    auto start = Clock::now();
    if (!work()) {
        std::fprintf(stderr, "a measured step failed\n");
        std::exit(2);
    }
    return milliseconds_since(start);
}

} // namespace

// The optional second argument is the round count. It is raised to at least 1, so a non-number
// (which `atoi` reads as 0) gives one round. It defaults to 9.
int main(int argc, char** argv) {
    fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::current_path() / "library-save-bench";
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    // Everything at the scratch path is deleted before the run and again at the end. The store
    // then reads its directory from the environment variable set just below.
    fs::remove_all(scratch);
    fs::create_directories(scratch / "data");
    ::setenv("CORVANTEL_DIRAZ_DIR", (scratch / "data").c_str(), 1);

    LibraryGenerator generator;
    // 10u << 20 is 10,485,760 bytes. The second size is the store's own upper limit.
    const std::size_t sizes[] = {10u << 20, diraz::store::max_library_bytes};

    std::printf("library_save vs write+fsync+rename of the same bytes in %s\n", scratch.c_str());
    std::printf("median of %d rounds, the two run alternately; JSON check kernel: %s\n\n", rounds,
                simdjson::get_active_implementation()->name().c_str());
    std::printf("%-10s %18s %18s %14s %16s %18s\n", "library", "floor ms med/min", "save ms med/min",
                "ratio med/min", "check alone ms", "nlohmann accept ms");

    struct Breakdown {
        double size_mib, check_ms, copy_ms, write_ms, fsync_ms, rename_ms;
    };
    std::vector<Breakdown> breakdowns;
    bool goal_met = true;
    for (std::size_t size : sizes) {
        const std::string library = generator.make(size);
        // An untimed save must succeed before any timing. If it fails, the run stops with status 2
        // and leaves the scratch directory behind.
        if (auto saved = diraz::store::library_save(library); !saved.ok()) {
            std::fprintf(stderr, "library_save failed: %s\n", saved.error().c_str());
            return 2;
        }
        // Warm up both paths; the first save of the day also makes the day's
        // backup, which later saves skip.
        floor_write(scratch, library);
        (void)diraz::store::library_save(library);
        (void)diraz::store::library_save(library);

        std::vector<double> floor_ms, save_ms, check_ms, accept_ms, copy_ms, write_ms, fsync_ms, rename_ms;
        // Allocated once here, so the timed copy measures only the memcpy.
        std::string copy_target(library.size(), '\0');
        for (int round = 0; round < rounds; ++round) {
            auto floor = [&] { return floor_write(scratch, library); };
            auto save = [&] { return diraz::store::library_save(library).ok(); };
            // Even rounds run the floor first and odd rounds run the save first, so neither side
            // always follows the other's disk activity.
            if (round % 2 == 0) {
                floor_ms.push_back(time_once(floor));
                save_ms.push_back(time_once(save));
            } else {
                save_ms.push_back(time_once(save));
                floor_ms.push_back(time_once(floor));
            }
            check_ms.push_back(time_once([&] { return diraz::store::is_well_formed_json(library); }));
            // One copy of the whole text, as the check makes into its padded buffer.
            copy_ms.push_back(time_once([&] {
                std::memcpy(copy_target.data(), library.data(), library.size());
                // Comparing the middle byte gives the lambda a bool result that depends on the
                // copied data.
                return copy_target[library.size() / 2] == library[library.size() / 2];
            }));
            // The step breakdown comes from an extra floor write in each round. Its outer time is
            // discarded, so the breakdown never feeds into the floor medians.
            FloorSteps steps;
            (void)time_once([&] { return floor_write(scratch, library, &steps); });
            write_ms.push_back(steps.write_ms);
            fsync_ms.push_back(steps.fsync_ms);
            rename_ms.push_back(steps.rename_ms);
            // The nlohmann acceptance check runs in at most three rounds, so its median comes from
            // one to three samples.
            if (round < 3)
                accept_ms.push_back(time_once([&] { return nlohmann::json::accept(library); }));
        }
        // Two ratios are reported: medians over medians, and minimum over minimum. Example: a 12
        // ms save against a 10 ms floor gives 1.2.
        const double ratio = median(save_ms) / median(floor_ms);
        const double best_ratio = minimum(save_ms) / minimum(floor_ms);
        // Only the median ratio counts toward the goal, and it must hold for every size.
        goal_met = goal_met && ratio <= 1.25;
        // Sizes are shown in MiB by dividing by 1 << 20.
        std::printf("%6.1f MiB %9.1f /%6.1f %9.1f /%6.1f %7.2f /%5.2f %16.1f %18.1f\n",
                    static_cast<double>(library.size()) / (1 << 20), median(floor_ms), minimum(floor_ms),
                    median(save_ms), minimum(save_ms), ratio, best_ratio, median(check_ms),
                    median(accept_ms));
        breakdowns.push_back({static_cast<double>(library.size()) / (1 << 20), median(check_ms),
                              median(copy_ms), median(write_ms), median(fsync_ms), median(rename_ms)});
    }
    // The save runs the check on a second thread while it writes and flushes,
    // so it costs about the larger of the check and the floor when a second
    // core is free, and their sum when none is.
    std::printf("\nwhere the time goes (medians, ms; the check includes its one copy)\n");
    std::printf("%-10s %10s %10s %10s %10s %10s\n", "library", "check", "copy", "write", "fsync", "rename");
    for (const auto& b : breakdowns)
        std::printf("%6.1f MiB %10.1f %10.1f %10.1f %10.1f %10.2f\n", b.size_mib, b.check_ms, b.copy_ms,
                    b.write_ms, b.fsync_ms, b.rename_ms);
    // The exit status is 0 whether or not the goal is met.
    std::printf("\ngoal: median ratio <= 1.25 with validation included: %s\n", goal_met ? "met" : "NOT met");
    fs::remove_all(scratch);
    return 0;
}
