/*
 * Looks up a command in the static table by exact name, checks the call's JSON arguments against
 * that command's shape, and runs its handler. `dispatch` does these in order: find, wrap the
 * responder with `reply_once`, check, run. The check and the handler both sit inside one try
 * block, so a throw from either becomes a failure reply. Because every path replies through the
 * same wrapper, a handler that replies and then throws sends only its first reply.
 */
#include "commands/command.h"

#include <algorithm>
#include <memory>

namespace diraz::commands {

// This is a linear, case-sensitive search. It returns a pointer into the static table, or nullptr
// when no entry matches.
const CommandSpec* find_command(std::string_view name) {
    const auto table = command_table();
    const auto it =
        std::find_if(table.begin(), table.end(), [&](const CommandSpec& c) { return c.name == name; });
    return it == table.end() ? nullptr : &*it;
}

namespace {

const char* type_name(ArgType type) {
    switch (type) {
    case ArgType::String:
        return "a string";
    case ArgType::StringOrNull:
        return "a string or null";
    case ArgType::Boolean:
        return "true or false";
    case ArgType::Any:
        return "a JSON value";
    }
    // Reached only for a value outside the enum's four cases.
    return "a value";
}

bool fits(ArgType type, const nlohmann::json& value) {
    switch (type) {
    case ArgType::String:
        return value.is_string();
    case ArgType::StringOrNull:
        return value.is_string() || value.is_null();
    case ArgType::Boolean:
        return value.is_boolean();
    case ArgType::Any:
        return true;
    }
    return false;
}

} // namespace

std::optional<std::string> check_arguments(const CommandSpec& spec, const Call& call) {
    // For example, a String argument `url` given the number 5 yields the message "invalid
    // arguments for command <name>: url must be a string".
    const std::string prefix = "invalid arguments for command " + std::string(spec.name) + ": ";
    if (spec.body == Body::RawBytes)
        return std::nullopt; // The command checks its own body ("expected_bytes").
    // Non-object arguments pass only when the command takes no arguments and they are null. An
    // array or a number is refused even then.
    if (!call.args.is_object()) {
        if (spec.args.empty() && call.args.is_null())
            return std::nullopt;
        return prefix + "the arguments must be one JSON object";
    }
    // Members that the spec does not list are ignored. The first failing argument, in spec order,
    // decides the message.
    for (const ArgSpec& arg : spec.args) {
        const auto it = call.args.find(arg.name);
        if (it == call.args.end()) {
            // An optional argument the page does not have is sent as null; a missing
            // member of a nullable argument means the same.
            if (arg.type == ArgType::StringOrNull || arg.type == ArgType::Any)
                continue;
            return prefix + "missing required key " + std::string(arg.name);
        }
        if (!fits(arg.type, *it))
            return prefix + std::string(arg.name) + " must be " + type_name(arg.type);
    }
    return std::nullopt;
}

std::size_t body_limit(Body body) {
    return body == Body::Json ? max_json_body_bytes : max_raw_body_bytes;
}

Responder reply_once(Responder respond) {
    // The flag is shared, so copies of the wrapper also stop after the first reply.
    auto sent = std::make_shared<bool>(false);
    return [respond = std::move(respond), sent](Reply reply) {
        if (*sent)
            return;
        *sent = true;
        respond(std::move(reply));
    };
}

bool dispatch(Services& services, Call call, Responder respond) {
    const CommandSpec* spec = find_command(call.name);
    if (!spec)
        return false;
    // The responder is wrapped before the check, so the refusal, the handler's reply and the catch
    // handlers all go through the same once-only gate.
    Responder once = reply_once(std::move(respond));
    // A handler runs inside a WebKit or GLib callback, where an exception would end
    // the process: whatever it throws becomes the call's failure instead.
    try {
        if (auto refusal = check_arguments(*spec, call)) {
            once(Reply::failure(*refusal));
            return true;
        }
        spec->handler(services, call, once);
    } catch (const std::exception& error) {
        once(Reply::failure("command " + call.name + " failed: " + error.what()));
    } catch (...) {
        once(Reply::failure("command " + call.name + " failed"));
    }
    return true;
}

} // namespace diraz::commands
