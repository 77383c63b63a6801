/*
 * Hands a target to the desktop's default handler through GIO. An absolute path is first turned
 * into a file URI, and any other text is passed on unchanged as a URI. The launch uses the default
 * display's launch context when there is a display, and returns GIO's own error text on failure.
 */
#include "desktop/launcher.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace diraz::desktop {

Result<void> open_with_default_handler(const std::string& uri_or_path) {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* uri = nullptr;
    if (g_path_is_absolute(uri_or_path.c_str())) {
        uri = g_filename_to_uri(uri_or_path.c_str(), nullptr, &error);
        // A null result always comes with the error set, so its message becomes the returned
        // error.
        if (!uri)
            return make_error(error->message);
    } else {
        uri = g_strdup(uri_or_path.c_str());
    }
    // A display's launch context lets the opened window take the focus.
    g_autoptr(GAppLaunchContext) context = nullptr;
    // With no display the context stays null, and the launch accepts a null context.
    if (GdkDisplay* display = gdk_display_get_default())
        context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
    if (!g_app_info_launch_default_for_uri(uri, context, &error))
        return make_error(error->message);
    return {};
}

} // namespace diraz::desktop
