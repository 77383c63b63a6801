// The main window's operations the page asks for: minimise, maximise, close, full
// screen, drag, the close guard and the window's state. Their arguments are checked
// by the table like every other command's; the window itself is the window layer's.

#include "commands/handlers.h"

namespace diraz::commands {

namespace {

constexpr const char* no_window = "there is no window";

// Runs `operation` on the window, or fails the call when there is none.
template <typename Operation> void with_window(Services& services, Responder& respond, Operation operation) {
    if (!services.window) {
        respond(Reply::failure(no_window));
        return;
    }
    operation(*services.window);
    respond(Reply::null());
}

bool switch_on(const Call& call) {
    return call.args.at("on").get<bool>();
}

} // namespace

void window_minimize(Services& services, Call&, Responder respond) {
    with_window(services, respond, [](WindowShell& window) { window.minimize(); });
}

void window_toggle_maximize(Services& services, Call&, Responder respond) {
    with_window(services, respond, [](WindowShell& window) { window.toggle_maximize(); });
}

void window_close(Services& services, Call&, Responder respond) {
    with_window(services, respond, [](WindowShell& window) { window.request_close(); });
}

void window_destroy(Services& services, Call&, Responder respond) {
    if (!services.window) {
        respond(Reply::failure(no_window));
        return;
    }
    // The reply goes first: once the window is gone nobody is left to receive it.
    respond(Reply::null());
    services.window->destroy();
}

void window_set_fullscreen(Services& services, Call& call, Responder respond) {
    const bool on = switch_on(call);
    with_window(services, respond, [on](WindowShell& window) { window.set_fullscreen(on); });
}

void window_start_drag(Services& services, Call&, Responder respond) {
    with_window(services, respond, [](WindowShell& window) { window.start_drag(); });
}

void window_set_close_guard(Services& services, Call& call, Responder respond) {
    const bool on = switch_on(call);
    with_window(services, respond, [on](WindowShell& window) { window.set_close_guard(on); });
}

void window_state(Services& services, Call&, Responder respond) {
    if (!services.window) {
        respond(Reply::failure(no_window));
        return;
    }
    respond(Reply::json(services.window->state()));
}

} // namespace diraz::commands
