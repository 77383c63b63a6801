#pragma once

#include "commands/command.h"

namespace diraz::commands {

// Application and local record (app_commands.cpp).
void boot(Services&, Call&, Responder);
void data_space(Services&, Call&, Responder);
void library_load(Services&, Call&, Responder);
void library_save(Services&, Call&, Responder);
void app_ready(Services&, Call&, Responder);

// Desktop (desktop_commands.cpp).
void open_data_dir(Services&, Call&, Responder);
void open_url(Services&, Call&, Responder);
void save_pdf(Services&, Call&, Responder);

// Centre relay (centre_commands.cpp).
void centre_call(Services&, Call&, Responder);
void media_fetch(Services&, Call&, Responder);

// The centre link's access token in the desktop's secret store (secret_commands.cpp).
void secret_load(Services&, Call&, Responder);
void secret_store(Services&, Call&, Responder);
void secret_clear(Services&, Call&, Responder);
void centre_link_provided(Services&, Call&, Responder);

// The main window's operations (window_commands.cpp).
void window_minimize(Services&, Call&, Responder);
void window_toggle_maximize(Services&, Call&, Responder);
void window_close(Services&, Call&, Responder);
void window_destroy(Services&, Call&, Responder);
void window_set_fullscreen(Services&, Call&, Responder);
void window_start_drag(Services&, Call&, Responder);
void window_set_close_guard(Services&, Call&, Responder);
void window_state(Services&, Call&, Responder);

} // namespace diraz::commands
