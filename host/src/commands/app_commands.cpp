// Commands about the application itself and the local record: boot, data_space,
// library_load, library_save and app_ready. They run to completion on the main thread, so library
// writes never overlap.

#include "commands/handlers.h"

#include "build_info.h"
#include "store/data_dir.h"
#include "store/library.h"

namespace diraz::commands {

void boot(Services&, Call&, Responder respond) {
    auto dir = store::resolve_data_dir();
    if (!dir) {
        respond(Reply::failure(dir.error()));
        return;
    }
    // Member order is part of the reply's contract; ordered_json keeps it.
    nlohmann::ordered_json info;
    info["version"] = build::version;
    info["platform"] = build::platform;
    info["os"] = store::os_name();
    info["arch"] = build::arch;
    info["data_dir"] = store::display_path(*dir);
    info["library_path"] = store::display_path(store::library_path(*dir));
    respond(Reply::json(info));
}

void data_space(Services&, Call&, Responder respond) {
    auto dir = store::resolve_data_dir();
    if (!dir) {
        respond(Reply::failure(dir.error()));
        return;
    }
    auto space = store::data_space(*dir);
    if (!space) {
        respond(Reply::failure(space.error()));
        return;
    }
    nlohmann::json reply;
    reply["available"] = space->available;
    reply["library"] = space->library;
    respond(Reply::json(reply));
}

void library_load(Services&, Call&, Responder respond) {
    auto text = store::library_load();
    if (!text) {
        respond(Reply::failure(text.error()));
        return;
    }
    respond(text->has_value() ? Reply::json(nlohmann::json(**text)) : Reply::null());
}

void library_save(Services&, Call& call, Responder respond) {
    const auto& contents = call.args.at("contents").get_ref<const std::string&>();
    auto saved = store::library_save(contents);
    respond(saved ? Reply::null() : Reply::failure(saved.error()));
}

void app_ready(Services& services, Call&, Responder respond) {
    if (services.show_main_window)
        services.show_main_window();
    respond(Reply::null());
}

} // namespace diraz::commands
