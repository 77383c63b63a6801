// Corvantel DIRAZ: the host process. Reads the command line, builds the shared HTTP
// client, then opens the main window on the built-in interface.

#include "app/application.h"
#include "app/single_instance.h"
#include "build_info.h"
#include "relay/http_client.h"
#include "selftest/selftest.h"
#include "store/data_dir.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace {

constexpr int exit_start_failure = 101;

void print_help() {
    std::printf(
        "Usage: corvantel-diraz [--selftest [CENTRE-ADDRESS [ACCESS-TOKEN [ROOM-CODE]]]]\n"
        "\n"
        "Without options, opens the %s window.\n"
        "\n"
        "  --selftest   check the centre, the media downloads and the library file without a window;\n"
        "               exits 0 when every check passed, 1 otherwise\n"
        "  --version    print the version and exit\n"
        "  --help       print this help and exit\n"
        "\n"
        "Environment: CORVANTEL_DIRAZ_DIR names the data folder (default: $XDG_DATA_HOME/%s).\n",
        diraz::build::product_name, diraz::build::app_id);
}

int fail_to_start(const std::string& error) {
    std::fprintf(stderr, "%s could not start: %s\n", diraz::build::product_name, error.c_str());
    return exit_start_failure;
}

// A relative data folder is fixed to the folder it names now, before anything reads
// it or any thread starts: everything that shows or opens it needs the full path.
void make_data_dir_absolute() {
    const auto env = diraz::store::process_environment();
    if (auto absolute = diraz::store::absolute_data_dir_variable(env))
        setenv("CORVANTEL_DIRAZ_DIR", absolute->c_str(), 1);
}

constexpr int present_wait_ms = 2000;
constexpr int closing_wait_ms = 5000;

} // namespace

int main(int argc, char** argv) {
    make_data_dir_absolute();
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--selftest")
            return diraz::selftest::run(std::span<const std::string_view>(args).subspan(i + 1));
    }
    diraz::app::Options options;
    for (auto arg : args) {
        if (arg == "--version") {
            std::printf("%s %s\n", diraz::build::product_name, diraz::build::version);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            print_help();
            return 0;
        }
        if (arg == "--automation")
            options.automation = diraz::app::Automation::On;
    }

    // One copy per data folder: a later launch brings the first copy's window
    // forward and ends, so that two copies never write the same library. Without a
    // usable folder there is nothing to share and no lock is taken.
    std::unique_ptr<diraz::app::SingleInstance> instance;
    if (auto dir = diraz::store::resolve_data_dir()) {
        if (auto acquired = diraz::app::SingleInstance::acquire(*dir))
            instance = std::move(*acquired);
    }
    // A first copy that does not answer is closing: a launch just after a close
    // waits for it to finish and then opens, instead of ending with no window.
    if (instance && instance->role() == diraz::app::SingleInstance::Role::Later &&
        !instance->ask_first_to_present(present_wait_ms) &&
        !instance->wait_to_become_first(closing_wait_ms)) {
        std::fprintf(stderr, "%s is already open on this data folder.\n", diraz::build::product_name);
        return 0;
    }
    if (instance && instance->role() == diraz::app::SingleInstance::Role::Later)
        return 0;

    auto http = diraz::relay::HttpClient::create();
    if (!http) {
        std::fprintf(stderr, "an HTTP client: %s\n", http.error().c_str());
        return 1;
    }

    g_set_prgname(diraz::build::app_id);
    g_set_application_name(diraz::build::product_name);
    int gtk_argc = 1;
    char** gtk_argv = argv;
    if (!gtk_init_check(&gtk_argc, &gtk_argv))
        return fail_to_start("cannot open the display");

    diraz::commands::Services services;
    services.http = *http;
    auto app = diraz::app::Application::create(std::move(services), options);
    if (!app)
        return fail_to_start(app.error());
    if (instance)
        instance->listen([raw = app->get()] { raw->present(); });
    (*app)->run();
    return 0;
}
