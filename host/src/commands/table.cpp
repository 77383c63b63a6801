// The one command table of the host: name, body kind, argument shape, handler.

#include "commands/handlers.h"

#include <array>

namespace diraz::commands {

namespace {

// Shared by every command that takes no arguments, so each such table row points at the same
// zero-length list.
constexpr std::array<ArgSpec, 0> no_args{};
constexpr std::array library_save_args{ArgSpec{"contents", ArgType::String}};
constexpr std::array url_args{ArgSpec{"url", ArgType::String}};
// The order and types here are the shape the table enforces: token and idempotency may be JSON
// null, and body may be any JSON value.
constexpr std::array centre_call_args{
    ArgSpec{"method", ArgType::String},
    ArgSpec{"url", ArgType::String},
    ArgSpec{"token", ArgType::StringOrNull},
    ArgSpec{"body", ArgType::Any},
    ArgSpec{"idempotency", ArgType::StringOrNull},
};

// Used by both full screen and close guard; their handlers read "on" with get<bool>() and depend
// on this entry to reject any other type.
constexpr std::array switch_args{ArgSpec{"on", ArgType::Boolean}};
// Shared by secret_load and secret_clear, which both name a stored item only by its address.
constexpr std::array secret_args{ArgSpec{"address", ArgType::String}};
constexpr std::array secret_store_args{ArgSpec{"address", ArgType::String},
                                       ArgSpec{"value", ArgType::String}};

// Class template argument deduction sizes the array from its 22 rows. save_pdf is the one row with
// a RawBytes body, so its payload is passed on as bytes rather than parsed for arguments.
constexpr std::array table{
    CommandSpec{"boot", Body::Json, no_args, boot},
    CommandSpec{"data_space", Body::Json, no_args, data_space},
    CommandSpec{"library_load", Body::Json, no_args, library_load},
    CommandSpec{"library_save", Body::Json, library_save_args, library_save},
    CommandSpec{"open_data_dir", Body::Json, no_args, open_data_dir},
    CommandSpec{"open_url", Body::Json, url_args, open_url},
    CommandSpec{"app_ready", Body::Json, no_args, app_ready},
    CommandSpec{"centre_call", Body::Json, centre_call_args, centre_call},
    CommandSpec{"media_fetch", Body::Json, url_args, media_fetch},
    CommandSpec{"save_pdf", Body::RawBytes, no_args, save_pdf},
    CommandSpec{"secret_load", Body::Json, secret_args, secret_load},
    CommandSpec{"secret_store", Body::Json, secret_store_args, secret_store},
    CommandSpec{"secret_clear", Body::Json, secret_args, secret_clear},
    CommandSpec{"centre_link_provided", Body::Json, no_args, centre_link_provided},
    CommandSpec{"window.minimize", Body::Json, no_args, window_minimize},
    CommandSpec{"window.toggle_maximize", Body::Json, no_args, window_toggle_maximize},
    CommandSpec{"window.close", Body::Json, no_args, window_close},
    CommandSpec{"window.destroy", Body::Json, no_args, window_destroy},
    CommandSpec{"window.set_fullscreen", Body::Json, switch_args, window_set_fullscreen},
    CommandSpec{"window.start_drag", Body::Json, no_args, window_start_drag},
    CommandSpec{"window.set_close_guard", Body::Json, switch_args, window_set_close_guard},
    CommandSpec{"window.state", Body::Json, no_args, window_state},
};

} // namespace

// The span views a namespace-scope array with static storage, so it stays valid for the whole run
// of the program.
std::span<const CommandSpec> command_table() {
    return table;
}

} // namespace diraz::commands
