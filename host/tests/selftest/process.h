/*
 * Spawns a program through GIO with stdout and stderr piped and extra environment variables on top
 * of the inherited ones. It waits for the program to end while collecting both streams, and
 * returns them with the exit status and identifier in Finished.
 */
#pragma once

#include <gio/gio.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace diraz::selftest::testing {

// What a finished child process left behind.
struct Finished {
    // Stays -1 unless the child exited normally, for example when it was killed by a signal.
    int exit_status = -1;
    std::string out;
    std::string err;
    std::string pid;
};

// Runs a program to its end with extra environment variables, collecting its
// output.
inline Finished run_program(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& env) {
    g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
    for (const auto& [name, value] : env)
        g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
    std::vector<const char*> args;
    for (const auto& arg : argv)
        args.push_back(arg.c_str());
    // spawnv needs a null-terminated array; the pointers stay valid while `argv` lives.
    args.push_back(nullptr);

    g_autoptr(GError) error = nullptr;
    g_autoptr(GSubprocess) child = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
    if (child == nullptr)
        throw std::runtime_error(std::string("cannot start ") + argv.front() + ": " + error->message);

    Finished finished;
    finished.pid = g_subprocess_get_identifier(child);
    g_autofree char* out = nullptr;
    g_autofree char* err = nullptr;
    // Reads both pipes to the end together and waits for exit, so neither pipe can fill while the
    // other is being drained.
    if (!g_subprocess_communicate_utf8(child, nullptr, nullptr, &out, &err, &error))
        throw std::runtime_error(std::string("cannot read the output: ") + error->message);
    finished.out = out != nullptr ? out : "";
    finished.err = err != nullptr ? err : "";
    if (g_subprocess_get_if_exited(child))
        finished.exit_status = g_subprocess_get_exit_status(child);
    return finished;
}

} // namespace diraz::selftest::testing
