// Commands that keep the centre link's access token in the desktop's secret store,
// and the one that hands the page a centre link provided when the application was
// started (the development run script's reference centre).

#include "commands/handlers.h"

#include "desktop/secrets.h"

#include <glib.h>

#include <fstream>

namespace diraz::commands {

namespace {

struct ProvidedLink {
    std::string address;
    std::string token;
};

// Read once: the address from CORVANTEL_DIRAZ_CENTRE and the access code from the
// first line of the file named by CORVANTEL_DIRAZ_CENTRE_TOKEN_FILE. The token itself
// never travels in the environment, where every program the application opens
// would inherit it.
const std::optional<ProvidedLink>& provided_link() {
    static const std::optional<ProvidedLink> link = []() -> std::optional<ProvidedLink> {
        const char* address = g_getenv("CORVANTEL_DIRAZ_CENTRE");
        const char* token_file = g_getenv("CORVANTEL_DIRAZ_CENTRE_TOKEN_FILE");
        if (!address || !*address || !token_file || !*token_file)
            return std::nullopt;
        std::ifstream file(token_file);
        std::string token;
        if (!file || !std::getline(file, token))
            return std::nullopt;
        g_autofree gchar* trimmed = g_strstrip(g_strdup(token.c_str()));
        if (!*trimmed)
            return std::nullopt;
        return ProvidedLink{address, trimmed};
    }();
    return link;
}

} // namespace

void secret_load(Services&, Call& call, Responder respond) {
    desktop::load_secret(call.args.at("address").get<std::string>(),
                         [respond = std::move(respond)](Result<std::optional<std::string>> loaded) {
                             if (!loaded)
                                 respond(Reply::failure(loaded.error()));
                             else if (!loaded->has_value())
                                 respond(Reply::null());
                             else
                                 respond(Reply::json(nlohmann::json(**loaded)));
                         });
}

void secret_store(Services&, Call& call, Responder respond) {
    desktop::store_secret(call.args.at("address").get<std::string>(),
                          call.args.at("value").get<std::string>(),
                          [respond = std::move(respond)](Result<void> stored) {
                              respond(stored ? Reply::null() : Reply::failure(stored.error()));
                          });
}

void secret_clear(Services&, Call& call, Responder respond) {
    desktop::clear_secret(call.args.at("address").get<std::string>(),
                          [respond = std::move(respond)](Result<void> cleared) {
                              respond(cleared ? Reply::null() : Reply::failure(cleared.error()));
                          });
}

void centre_link_provided(Services&, Call&, Responder respond) {
    const auto& link = provided_link();
    if (!link) {
        respond(Reply::null());
        return;
    }
    nlohmann::ordered_json reply;
    reply["address"] = link->address;
    reply["token"] = link->token;
    respond(Reply::json(reply));
}

} // namespace diraz::commands
