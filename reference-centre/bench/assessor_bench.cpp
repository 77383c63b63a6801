// Times the writing assessor on one essay, side by side with the floor of the
// same process doing nothing but reading the essay, and prints the medians
// against the goal. Cold runs forget the spell checker's remembered
// corrections first, so they pay for every suggestion; warm runs are what the
// centre pays when it builds the same record again on a later read.
// Usage: diraz_assessor_bench ESSAY [runs]

#include "assessor.h"
#include "marking.h"
#include "spelling.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace diraz::centre;
using Clock = std::chrono::steady_clock;

constexpr double goal_ms = 50;

// Wall-clock and processor time of one piece of work, in milliseconds. On a
// busy machine the wall clock also counts the time other processes held the
// processor; the thread's processor time does not.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

Timing timing_of(const std::function<void()>& work) {
    Clock::time_point start = Clock::now();
    double cpu_start = thread_cpu_ms();
    work();
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
            thread_cpu_ms() - cpu_start};
}

Timing median_of(int runs, const std::function<void()>& before, const std::function<void()>& work) {
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int i = 0; i < runs; ++i) {
        before();
        Timing timing = timing_of(work);
        walls.push_back(timing.wall);
        cpus.push_back(timing.cpu);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

const char* verdict(double ms) {
    return ms < goal_ms ? "met" : "MISSED";
}

std::string read_file(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one;
    file >> one;
    return one.empty() ? "unknown" : one;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ESSAY [runs]\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 31;

    std::string essay;
    const Timing baseline = median_of(
        runs, [] {}, [&] { essay = read_file(path); });

    const Timing load = timing_of([] { prepare_writing_assessor(); });
    const SpellChecker* checker = &SpellChecker::shared();

    AssessmentInput input;
    input.task = "task2";
    input.prompt =
        "Some people think that governments should spend money on public transport rather than roads.";
    input.created_at = 1'900'000'000'000;
    Json record;
    int spelling = 0;
    std::printf("essay: %s, %d words; %d runs per line, median; load average %s\n", path, word_count(essay),
                runs, load_average().c_str());
    std::printf("%-44s %10s %10s\n", "", "wall", "processor");
    std::printf("%-44s %7.3f ms %7.3f ms\n", "baseline: reading the essay", baseline.wall, baseline.cpu);
    std::printf("%-44s %7.1f ms %7.1f ms   (once per process, at the centre's start)\n",
                "loading dictionaries, WordNet and parser", load.wall, load.cpu);
    for (const char* language : {"en", "ru", "uz"}) {
        input.feedback_language = language;
        auto assess = [&] {
            input.text = read_file(path);
            record = assess_writing(input);
        };
        const Timing cold = median_of(
            runs, [&] { checker->forget_suggestions(); }, assess);
        const Timing warm = median_of(
            runs, [] {}, assess);
        spelling = 0;
        for (const Json& issue : record["issues"])
            spelling += issue["type"] == "spelling" ? 1 : 0;
        std::string cold_label = std::string("reading + assessing (") + language + "), cold";
        std::string warm_label = std::string("reading + assessing (") + language + "), warm";
        std::printf("%-44s %7.1f ms %7.1f ms   goal %.0f ms: wall %s, processor %s\n", cold_label.c_str(),
                    cold.wall, cold.cpu, goal_ms, verdict(cold.wall), verdict(cold.cpu));
        std::printf("%-44s %7.1f ms %7.1f ms\n", warm_label.c_str(), warm.wall, warm.cpu);
    }
    std::printf("record: band %s, %zu issues (%d spelling), %zu rewrites\n",
                record["overall"]["band"].dump().c_str(), record["issues"].size(), spelling,
                record["rewrites"].size());
    return 0;
}
