// The smallest program that does what the application does at start-up: a hidden GTK
// window with a web view that loads a trivial page from its own URI scheme, and shows
// the window when the page's first script sends its first command. The start-up
// benchmark compares the application against it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace {

constexpr std::string_view page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title>"
                                  "<script>fetch(\"/ipc/app_ready\", {method: \"POST\", headers: "
                                  "{\"Content-Type\": \"application/json\"}, body: \"{}\"});</script>"
                                  "</head><body><p>bare</p></body></html>";

GtkWidget* g_window = nullptr;

void reply(WebKitURISchemeRequest* request, std::string_view body, const char* type) {
    g_autoptr(GInputStream) stream =
        g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_content_type(response, type);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path == "/ipc/app_ready") {
        gtk_widget_show(g_window);
        gtk_window_present(GTK_WINDOW(g_window));
        reply(request, "null", "application/json");
        return;
    }
    reply(request, page, "text/html");
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    // The application runs its web process in the sandbox; so does the comparison.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_register_uri_scheme(context, "bare", on_request, nullptr, nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));

    g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(g_window), 1440, 900);
    gtk_window_set_decorated(GTK_WINDOW(g_window), FALSE);
    gtk_container_add(GTK_CONTAINER(g_window), view);
    gtk_widget_show(view);
    g_signal_connect(g_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://app/index.html");
    gtk_main();
    return 0;
}
