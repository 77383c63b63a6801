// The application's module inside the web process. It does one thing: a byte reply
// the host hands over as a memory file (the message `web_messages::bytes`, carrying the
// reply's token and size, and the file) is read straight into an ArrayBuffer of the
// page, kept in the page's `__dirazBytes` map under its token, where the bridge takes
// it. That is one copy into the page, against a stream of small messages otherwise.

#include "util/huge_pages.h"
#include "util/web_messages.h"

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

namespace messages = diraz::web_messages;

constexpr const char* page_store = "__dirazBytes";

// Reads exactly `size` bytes of the file from its start into `target`.
bool read_file(int fd, guint8* target, gsize size) {
    gsize done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, target + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<gsize>(n);
    }
    return true;
}

// The page's map of delivered replies, made the first time.
JSCValue* page_map(JSCContext* context) {
    JSCValue* map = jsc_context_get_value(context, page_store);
    if (jsc_value_is_object(map))
        return map;
    g_object_unref(map);
    g_autoptr(JSCValue) constructor = jsc_context_get_value(context, "Map");
    map = jsc_value_constructor_call(constructor, G_TYPE_NONE);
    jsc_context_set_value(context, page_store, map);
    return map;
}

// Puts the bytes of the file into a new ArrayBuffer of the page under `token`.
bool deliver(WebKitWebPage* page, const char* token, guint64 size, int fd) {
    // The page's scripts run in its main frame; WebKit marks the accessor deprecated
    // but offers nothing else that reaches it from a message.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_autoptr(JSCContext) context = frame ? webkit_frame_get_js_context(frame) : nullptr;
    if (!context)
        return false;
    // The buffer is made by the page's own constructor: JavaScript refuses buffers over
    // memory it did not allocate.
    g_autoptr(JSCValue) constructor = jsc_context_get_value(context, "ArrayBuffer");
    g_autoptr(JSCValue) buffer =
        jsc_value_constructor_call(constructor, G_TYPE_DOUBLE, static_cast<double>(size), G_TYPE_NONE);
    if (jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        return false;
    }
    gsize length = 0;
    auto* data = static_cast<guint8*>(jsc_value_array_buffer_get_data(buffer, &length));
    if (!data || length != size)
        return false;
    diraz::advise_huge_pages(data, length);
    if (!read_file(fd, data, length))
        return false;
    g_autoptr(JSCValue) map = page_map(context);
    g_autoptr(JSCValue) kept =
        jsc_value_object_invoke_method(map, "set", G_TYPE_STRING, token, JSC_TYPE_VALUE, buffer, G_TYPE_NONE);
    if (jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        return false;
    }
    return true;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), messages::bytes) != 0)
        return FALSE;
    bool kept = false;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    GUnixFDList* files = webkit_user_message_get_fd_list(message);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::bytes_parameters)) && files &&
        g_unix_fd_list_get_length(files) == 1) {
        const char* token = nullptr;
        guint64 size = 0;
        g_variant_get(parameters, "(&st)", &token, &size);
        const int fd = g_unix_fd_list_get(files, 0, nullptr);
        if (fd >= 0) {
            kept = deliver(page, token, size, fd);
            close(fd);
        }
    }
    webkit_user_message_send_reply(
        message, webkit_user_message_new(kept ? messages::bytes_kept : messages::bytes_failed, nullptr));
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
