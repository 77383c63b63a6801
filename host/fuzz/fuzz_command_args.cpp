// Fuzzes the command path's argument decoding: a request body read as JSON the way
// the scheme reads it, checked against the command table's shapes, and handed to the
// command. Whatever the body, a known command must reply exactly once and nothing may
// throw out of the dispatch; a window command must run its operation only with
// arguments of the right shape. Input: the command name, a NUL byte, the body.
// Commands that reach the network, the disk or the desktop are replaced by handlers
// that read their arguments as the real ones do and reply.

#include "commands/handlers.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace diraz::commands {

namespace {

// Reads every declared argument as its handler would, so that a shape the check
// let through but the reader cannot take ends in an exception here.
void read_declared(const Call& call) {
    const CommandSpec* spec = find_command(call.name);
    if (!spec || spec->body == Body::RawBytes)
        return;
    for (const ArgSpec& arg : spec->args) {
        const auto it = call.args.find(arg.name);
        if (it == call.args.end())
            continue;
        if (arg.type == ArgType::String || (arg.type == ArgType::StringOrNull && !it->is_null()))
            (void)it->get_ref<const std::string&>();
        if (arg.type == ArgType::Boolean)
            (void)it->get<bool>();
    }
}

void stub(Services&, Call& call, Responder respond) {
    read_declared(call);
    respond(Reply::null());
}

} // namespace

void boot(Services& s, Call& c, Responder r) {
    stub(s, c, std::move(r));
}
void data_space(Services& s, Call& c, Responder r) {
    stub(s, c, std::move(r));
}
void library_load(Services& s, Call& c, Responder r) {
    stub(s, c, std::move(r));
}
void library_save(Services& s, Call& c, Responder r) {
    stub(s, c, std::move(r));
}
void app_ready(Services& s, Call& c, Responder r) {
    stub(s, c, std::move(r));
}
void open_data_dir(Services& s, Call& c, Responder r) {
    stub(s, c, std::move(r));
}
void open_url(Services& s, Call& c, Responder r) {
    stub(s, c, std::move(r));
}
void save_pdf(Services& s, Call& c, Responder r) {
    stub(s, c, std::move(r));
}
void centre_call(Services& s, Call& c, Responder r) {
    stub(s, c, std::move(r));
}
void media_fetch(Services& s, Call& c, Responder r) {
    stub(s, c, std::move(r));
}
void secret_load(Services& s, Call& c, Responder r) {
    stub(s, c, std::move(r));
}
void secret_store(Services& s, Call& c, Responder r) {
    stub(s, c, std::move(r));
}
void secret_clear(Services& s, Call& c, Responder r) {
    stub(s, c, std::move(r));
}
void centre_link_provided(Services& s, Call& c, Responder r) {
    stub(s, c, std::move(r));
}

} // namespace diraz::commands

namespace {

using namespace diraz::commands;

class CountingWindow final : public WindowShell {
  public:
    int operations = 0;
    void minimize() override { ++operations; }
    void toggle_maximize() override { ++operations; }
    void request_close() override { ++operations; }
    void destroy() override { ++operations; }
    void set_fullscreen(bool) override { ++operations; }
    void start_drag() override { ++operations; }
    void set_close_guard(bool) override { ++operations; }
    nlohmann::ordered_json state() override { return {{"visible", true}}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    if (split == std::string_view::npos)
        return 0;
    Call call;
    call.name = std::string(input.substr(0, split));
    const std::string_view body = input.substr(split + 1);
    call.args = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (call.args.is_discarded())
        return 0;
    const CommandSpec* spec = find_command(call.name);
    const bool well_shaped = spec && !check_arguments(*spec, call).has_value();

    CountingWindow window;
    Services services;
    services.window = &window;
    int replies = 0;
    bool handled = false;
    try {
        handled = dispatch(services, std::move(call), [&](Reply) { ++replies; });
    } catch (...) {
        std::abort(); // An exception left the dispatch.
    }
    if (handled != (spec != nullptr) || (handled && replies != 1))
        std::abort();
    const bool window_command = spec && spec->name.starts_with("window.") && spec->name != "window.state";
    if (window_command && window.operations != (well_shaped ? 1 : 0))
        std::abort();
    return 0;
}
