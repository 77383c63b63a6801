// Starts a program under X and reports, as one JSON line, how long it took from the
// start of the process to the map of its first top-level window, and the proportional
// memory (PSS) of its whole process tree a settle time after that. The programs
// compared show their window when their page's first script sends its first command,
// so the first map stands for "the page's first script ran".
//
// Usage: diraz_startup_probe [--settle MS] [--timeout MS] -- PROGRAM [ARGS...]

#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Uses a monotonic clock, so the start and map times subtract cleanly even if the wall clock
// changes.
double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;
};

// Entries in /proc with non-numeric names read as 0 and are skipped. A process that ends between
// the directory read and opening its stat file fails `getline` and is skipped too.
std::vector<ProcessInfo> all_processes() {
    std::vector<ProcessInfo> found;
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // The command name is in parentheses and may itself hold spaces or parentheses.
        const auto open = line.find('(');
        // Searches for the last ')' because the command name can contain one. Example: in "1234 (a
        // b) S 1", close is at 9 and close+4 lands on the parent's "1", past the space, state
        // letter and space. Lines shorter than that are skipped.
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
            continue;
        ProcessInfo info;
        info.pid = pid;
        info.name = line.substr(open + 1, close - open - 1);
        info.parent = static_cast<pid_t>(std::atoi(line.c_str() + close + 4));
        found.push_back(info);
    }
    closedir(proc);
    return found;
}

// Works from one /proc snapshot. It maps each parent to its children, then walks depth-first from
// `root`, with root first in the result. If root is absent from the snapshot, the result is empty.
// The pointers stay valid because `processes` is not changed during the walk.
std::vector<ProcessInfo> tree_of(pid_t root) {
    const auto processes = all_processes();
    std::multimap<pid_t, const ProcessInfo*> children;
    const ProcessInfo* top = nullptr;
    for (const auto& p : processes) {
        children.emplace(p.parent, &p);
        if (p.pid == root)
            top = &p;
    }
    std::vector<ProcessInfo> tree;
    if (!top)
        return tree;
    std::vector<const ProcessInfo*> pending{top};
    while (!pending.empty()) {
        const ProcessInfo* next = pending.back();
        pending.pop_back();
        tree.push_back(*next);
        auto [begin, end] = children.equal_range(next->pid);
        for (auto it = begin; it != end; ++it)
            pending.push_back(it->second);
    }
    return tree;
}

// `atol` skips the spaces after "Pss:" and stops at " kB". A process that has ended has no file
// and yields nothing, which the caller counts as 0.
std::optional<long> pss_kib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.starts_with("Pss:"))
            return std::atol(line.c_str() + 4);
    }
    return std::nullopt;
}

// Signal 0 only checks whether the process can be signalled. Nothing is delivered.
bool alive(pid_t pid) {
    return kill(pid, 0) == 0;
}

int usage() {
    std::fprintf(stderr, "usage: diraz_startup_probe [--settle MS] [--timeout MS] -- PROGRAM [ARGS...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int settle_ms = 1500;
    int timeout_ms = 20000;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string_view arg = argv[first];
        if (arg == "--") {
            ++first;
            break;
        }
        // Each option needs a following value, so an option in the last position is a usage error.
        if (first + 1 >= argc)
            return usage();
        if (arg == "--settle")
            settle_ms = std::atoi(argv[++first]);
        else if (arg == "--timeout")
            timeout_ms = std::atoi(argv[++first]);
        else
            return usage();
    }
    if (first >= argc)
        return usage();

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "diraz_startup_probe: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    // Watching the root's substructure reports maps of top-level windows. The sync makes the
    // selection take effect before the fork, so an early map cannot be missed.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    // Taken before the fork, so the fork and exec count toward the start-up time.
    const double started = now_ms();
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        // The child closes the probe's X connection, so the program does not inherit the
        // connection.
        close(ConnectionNumber(display));
        execvp(argv[first], argv + first);
        std::perror("exec");
        // `_exit` skips the stdio flushing and exit handlers inherited from the parent.
        _exit(127);
    }

    double mapped = -1;
    const int fd = ConnectionNumber(display);
    // Each pass drains the queued events, then waits up to 50 ms on the X socket, then checks
    // whether the child has ended.
    while (mapped < 0 && now_ms() - started < timeout_ms) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // Override-redirect windows, which the window manager does not manage, are ignored,
            // and only the first map is recorded.
            if (event.type == MapNotify && !event.xmap.override_redirect && mapped < 0)
                mapped = now_ms();
        }
        if (mapped >= 0)
            break;
        pollfd waiting{fd, POLLIN, 0};
        poll(&waiting, 1, 50);
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "diraz_startup_probe: %s ended before showing a window\n", argv[first]);
            return 1;
        }
    }
    if (mapped < 0) {
        std::fprintf(stderr, "diraz_startup_probe: no window within %d ms\n", timeout_ms);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return 1;
    }

    // Waits the settle time, then takes one snapshot of the tree. PSS splits shared pages among
    // the processes that share them, so summing across the tree does not count shared pages twice.
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    const auto tree = tree_of(child);
    long total = 0;
    std::string detail;
    for (const auto& p : tree) {
        const long pss = pss_kib(p.pid).value_or(0);
        total += pss;
        if (!detail.empty())
            detail += ", ";
        detail += "{\"name\": \"" + p.name + "\", \"pss_kib\": " + std::to_string(pss) + "}";
    }
    std::printf("{\"first_window_ms\": %.1f, \"pss_kib\": %ld, \"processes\": [%s]}\n", mapped - started,
                total, detail.c_str());
    std::fflush(stdout);

    // The web processes end with the program; anything left after five seconds is stopped.
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    // One five-second deadline covers all the remaining processes together, not each one
    // separately.
    const double deadline = now_ms() + 5000;
    for (const auto& p : tree) {
        // The program itself was already reaped above, so only its descendants are waited on here.
        while (p.pid != child && alive(p.pid) && now_ms() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (p.pid != child && alive(p.pid))
            kill(p.pid, SIGKILL);
    }
    XCloseDisplay(display);
    return 0;
}
