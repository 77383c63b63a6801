// diraz-reference-centre: the centre API on 127.0.0.1 for tests and for running
// the application without a real centre. See reference-centre/README.md.

#include "admin.h"
#include "assessor.h"
#include "centre.h"
#include "data_set.h"
#include "grammar.h"
#include "options.h"
#include "server.h"
#include "spelling.h"
#include "startup.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#ifndef DIRAZ_CENTRE_DEFAULT_DATA
#define DIRAZ_CENTRE_DEFAULT_DATA "data/demo.json"
#endif

namespace {

// Stops the server on SIGINT or SIGTERM. The signals are blocked in every
// thread and taken by one thread with sigwait, so stopping runs as plain code
// rather than inside a signal handler.
class SignalStopper {
  public:
    SignalStopper() {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGINT);
        sigaddset(&m_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
        std::thread([this] {
            int received = 0;
            sigwait(&m_signals, &received);
            std::lock_guard lock(m_mutex);
            m_requested = true;
            if (m_stop)
                m_stop();
        }).detach();
    }

    void install(std::function<void()> stop) {
        std::lock_guard lock(m_mutex);
        m_stop = std::move(stop);
        if (m_requested && m_stop)
            m_stop();
    }

  private:
    sigset_t m_signals;
    std::mutex m_mutex;
    std::function<void()> m_stop;
    bool m_requested = false;
};

} // namespace

int main(int argc, char** argv) {
    using namespace diraz::centre;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "admin")
        return run_admin(std::vector<std::string>(arguments.begin() + 1, arguments.end()),
                         DIRAZ_CENTRE_DEFAULT_DATA, std::getenv("DIRAZ_CENTRE_DATABASE"));
    auto options = parse_options(arguments, std::getenv("DIRAZ_CENTRE_TOKEN"), DIRAZ_CENTRE_DEFAULT_DATA,
                                 std::getenv("DIRAZ_CENTRE_DATABASE"));
    if (!options) {
        std::cerr << "diraz-reference-centre: " << options.error() << "\n\n" << usage_text();
        return 2;
    }
    if (options->help) {
        std::cout << usage_text();
        return 0;
    }

    Clock clock = options->clock_file ? Clock(*options->clock_file) : Clock();
    DataSetOptions data_options;
    data_options.token_override = options->token;
    data_options.media_dir = options->media_dir;
    data_options.started_at = clock.now();
    data_options.short_codes_taken = options->test_mode;
    auto data = load_data_set(options->data_file, data_options);
    if (!data) {
        std::cerr << "diraz-reference-centre: the data set could not be loaded: " << data.error() << "\n";
        return 1;
    }
    try {
        SpellChecker::require_dictionaries();
        GrammarChecker::require_dictionaries();
    } catch (const std::runtime_error& error) {
        std::cerr << "diraz-reference-centre: the writing assessor cannot start: " << error.what() << "\n";
        return 1;
    }
    auto store = prepare_store(*options, *data);
    if (!store) {
        std::cerr << "diraz-reference-centre: " << store.error() << "\n";
        return 1;
    }
    // Before any thread starts, so that every thread inherits the blocked signals.
    SignalStopper stopper;
    // The assessor's dictionaries load while the server starts listening; the
    // thread is joined before the process ends, so no loading outlives main.
    std::jthread assessor_loading([] {
        try {
            prepare_writing_assessor();
        } catch (const std::exception& error) {
            // An assessment reports the same failure when it loads them itself.
            std::cerr << "diraz-reference-centre: the writing assessor could not load: " << error.what()
                      << "\n";
        }
    });
    JsonView view(**store, options->state_dir / state_file_name);
    CentreSettings settings{options->media_expires_in, options->grace_seconds, options->assess_seconds,
                            test_store_dir(options->state_dir)};
    Centre centre(std::move(*data), **store, clock, settings);
    TeacherDesk teacher(centre, **store);
    bool served = serve(
        centre, teacher, *options,
        [](int port) {
            std::printf("listening on http://127.0.0.1:%d/api/v1/\n", port);
            std::fflush(stdout);
        },
        [&](std::function<void()> stop) { stopper.install(std::move(stop)); });
    if (!served) {
        std::cerr << "diraz-reference-centre: cannot listen on 127.0.0.1:" << options->port << "\n";
        return 1;
    }
    return 0;
}
