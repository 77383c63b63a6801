#pragma once

// The command bridge's vocabulary: what a call carries in, what it sends back, and the
// one static table that maps each command name to its argument shape and handler.

#include <glib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

typedef struct _GtkWindow GtkWindow;

namespace diraz::relay {
class HttpClient;
}

namespace diraz::commands {

// Bytes that travel without a copy into the web view's response (media) or out of
// the request (a PDF). Owned by a GBytes reference.
struct BytesDeleter {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using Bytes = std::unique_ptr<GBytes, BytesDeleter>;

struct Call {
    std::string name;
    // Arguments decoded from a JSON request body; null when the body was raw bytes.
    nlohmann::json args;
    // The raw body, when the request carried bytes instead of JSON.
    Bytes raw_body;
    // Request headers the command may read (lower-case names).
    std::function<std::optional<std::string>(std::string_view)> header;
};

class Reply {
  public:
    enum class Kind { Json, Bytes, Failure };

    // A successful JSON reply, serialised at once (member order kept as given).
    static Reply json(const nlohmann::ordered_json& value) {
        return Reply(Kind::Json, value.dump(), nullptr);
    }
    static Reply json(const nlohmann::json& value) { return Reply(Kind::Json, value.dump(), nullptr); }
    static Reply null() { return Reply(Kind::Json, "null", nullptr); }
    static Reply bytes(Bytes bytes) { return Reply(Kind::Bytes, {}, std::move(bytes)); }
    static Reply failure(std::string message) { return Reply(Kind::Failure, std::move(message), nullptr); }

    Kind kind() const { return m_kind; }
    // The JSON text of a successful reply, or the failure string.
    const std::string& text() const { return m_text; }
    Bytes take_bytes() { return std::move(m_bytes); }

  private:
    Reply(Kind kind, std::string text, Bytes bytes)
        : m_kind(kind), m_text(std::move(text)), m_bytes(std::move(bytes)) {}

    Kind m_kind;
    std::string m_text;
    Bytes m_bytes;
};

// Sends the reply of one call. Runs on the main thread, exactly once per call.
using Responder = std::function<void(Reply)>;

// The main window's operations that the page asks for by name (window.*). The
// window layer implements them; the commands reach the window only through here.
class WindowShell {
  public:
    virtual ~WindowShell() = default;
    virtual void minimize() = 0;
    virtual void toggle_maximize() = 0;
    // Asks the window to close, by the same road as the desktop's close request.
    virtual void request_close() = 0;
    // Closes the window without asking; the process then ends.
    virtual void destroy() = 0;
    virtual void set_fullscreen(bool on) = 0;
    virtual void start_drag() = 0;
    // Whether close requests go to the page (which may veto them) first.
    virtual void set_close_guard(bool on) = 0;
    virtual nlohmann::ordered_json state() = 0;
};

// What the commands may reach besides their arguments. Filled in by the application
// before the first call; the commands never include the window layer.
struct Services {
    std::shared_ptr<relay::HttpClient> http;
    // The main window; null before it exists and after it is gone.
    WindowShell* window = nullptr;
    std::function<void()> show_main_window;
    // The window that parents the save dialog; may be null.
    std::function<GtkWindow*()> dialog_parent;
};

enum class ArgType { String, StringOrNull, Boolean, Any };

struct ArgSpec {
    std::string_view name;
    ArgType type;
};

enum class Body { Json, RawBytes };

using Handler = void (*)(Services&, Call&, Responder);

struct CommandSpec {
    std::string_view name;
    Body body;
    std::span<const ArgSpec> args;
    Handler handler;
};

// The largest request body the command path reads. A JSON body carries at most a
// library text of 40 MiB written as one JSON string, in which no character takes
// more than two bytes (the text is JSON itself, so only quotes and backslashes are
// escaped once more). Raw bytes are a PDF, which is refused above 30 MiB anyway.
inline constexpr std::size_t max_json_body_bytes = 2 * 41'943'040 + (1u << 20);
inline constexpr std::size_t max_raw_body_bytes = 32u << 20;
std::size_t body_limit(Body);

// The command table: exact, case-sensitive names.
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// Checks a call's arguments against its command's shape before the command runs.
// Returns the refusal text when they do not fit.
std::optional<std::string> check_arguments(const CommandSpec&, const Call&);

// Runs the named command. Returns false, without replying, when the name is not in
// the table. Replies exactly once otherwise, also when the command throws: the
// exception never leaves this function.
bool dispatch(Services&, Call, Responder);

// Wraps a responder so that only its first reply is sent; later ones are dropped.
Responder reply_once(Responder);

} // namespace diraz::commands
