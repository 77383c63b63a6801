#include "app/application.h"

#include "app/scheme.h"
#include "build_info.h"
#include "store/data_dir.h"

#include <chrono>
#include <thread>

namespace diraz::app {

namespace {

// The one live application, for the start-up timer's hand-off to the main loop.
Application* g_instance = nullptr;

constexpr auto show_fallback_delay = std::chrono::milliseconds(2500);

gboolean show_from_timer(gpointer) {
    if (g_instance)
        g_instance->show_main_window();
    return G_SOURCE_REMOVE;
}

} // namespace

Application::Application(commands::Services services, Options options)
    : m_services(std::move(services)), m_options(options) {}

Result<std::unique_ptr<Application>> Application::create(commands::Services services, Options options) {
    std::unique_ptr<Application> app(new Application(std::move(services), options));
    if (auto built = app->build(); !built)
        return std::move(built).take_error();
    g_instance = app.get();
    return app;
}

Application::~Application() {
    g_instance = nullptr;
    if (m_window)
        gtk_widget_destroy(m_window);
    if (m_context)
        g_object_unref(m_context);
}

Result<void> Application::build() {
    // Local storage (the preferences) must outlive a run, so the web view keeps its
    // data in the data directory; without one it runs with nothing kept.
    if (auto dir = store::resolve_data_dir()) {
        const std::string data = (*dir / "webview").string();
        const std::string cache = (*dir / "webview" / "cache").string();
        g_autoptr(WebKitWebsiteDataManager) manager = WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                         "base-cache-directory", cache.c_str(), nullptr));
        m_context = webkit_web_context_new_with_website_data_manager(manager);
    } else {
        m_context = webkit_web_context_new_ephemeral();
    }
    if (!m_context)
        return make_error("the web context could not be created");
    webkit_web_context_set_sandbox_enabled(m_context, TRUE);
    webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_scheme(m_context, *this);

    if (m_options.automation == Automation::On) {
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        g_signal_connect(m_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "enable-write-console-messages-to-stdout", FALSE,
        "javascript-can-access-clipboard", FALSE, "enable-back-forward-navigation-gestures", FALSE,
        "media-playback-requires-user-gesture", FALSE, "enable-fullscreen", TRUE,
        // The interface is flat pages and short animations: drawing it without composited
        // layers keeps the web process about a fifth smaller at no visible cost.
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "settings", settings,
                                          "is-controlled-by-automation",
                                          m_options.automation == Automation::On ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    GdkRGBA background = {0.96, 0.95, 0.93, 1.0};
    webkit_web_view_set_background_color(m_view, &background);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(m_window, m_config.label);
    gtk_window_set_title(GTK_WINDOW(m_window), build::product_name);
    gtk_window_set_role(GTK_WINDOW(m_window), m_config.label);
    gtk_window_set_default_size(GTK_WINDOW(m_window), m_config.width, m_config.height);
    GdkGeometry geometry{};
    geometry.min_width = m_config.min_width;
    geometry.min_height = m_config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(m_window), TRUE);
    gtk_window_set_decorated(GTK_WINDOW(m_window), m_config.decorated ? TRUE : FALSE);
    gtk_window_set_icon_name(GTK_WINDOW(m_window), build::app_id);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    gtk_widget_show(GTK_WIDGET(m_view));

    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(m_window, "map", G_CALLBACK(on_map), this);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);

    m_services.show_main_window = [this] { show_main_window(); };
    m_services.dialog_parent = [this] { return GTK_WINDOW(m_window); };

    const std::string uri = std::string(app_origin) + "/" + m_config.content;
    webkit_web_view_load_uri(m_view, uri.c_str());
    return {};
}

void Application::run() {
    // The window is shown by the page's app_ready, or by this timer if that never comes.
    std::thread([] {
        std::this_thread::sleep_for(show_fallback_delay);
        g_idle_add(show_from_timer, nullptr);
    }).detach();
    gtk_main();
}

void Application::show_main_window() {
    if (m_shown.exchange(true))
        return;
    if (!m_window)
        return;
    gtk_widget_show(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

gboolean Application::on_delete_event(GtkWidget*, GdkEvent*, Application* self) {
    if (!self->m_close_guard || self->m_closing)
        return FALSE;
    // The page decides: it either vetoes the close or asks for the window to be destroyed.
    webkit_web_view_evaluate_javascript(self->m_view,
                                        "window.dispatchEvent(new CustomEvent('diraz:close-requested'))", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return TRUE;
}

void Application::on_destroy(GtkWidget*, Application* self) {
    self->m_window = nullptr;
    gtk_main_quit();
}

gboolean Application::on_button_press(GtkWidget*, GdkEventButton* event, Application* self) {
    self->m_last_press = {event->button, event->x_root, event->y_root, event->time};
    return FALSE;
}

gboolean Application::on_window_state(GtkWidget*, GdkEventWindowState* event, Application* self) {
    self->m_window_state = event->new_window_state;
    return FALSE;
}

void Application::on_map(GtkWidget*, Application* self) { ++self->m_map_count; }

void Application::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, Application* self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "CorvantelDIRAZ");
    webkit_application_info_set_version(info, 2, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* Application::on_automation_create_view(WebKitAutomationSession*, Application* self) {
    return self->m_view;
}

void Application::on_view_close(WebKitWebView*, Application* self) {
    if (self->m_window) {
        self->m_closing = true;
        gtk_widget_destroy(self->m_window);
    }
}

bool Application::handle_shell_command(std::string_view name, const nlohmann::json& args,
                                       commands::Responder& respond) {
    GtkWindow* window = GTK_WINDOW(m_window);
    if (!window)
        return false;
    if (name == "window.minimize") {
        gtk_window_iconify(window);
    } else if (name == "window.toggle_maximize") {
        if (m_window_state & GDK_WINDOW_STATE_MAXIMIZED)
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
    } else if (name == "window.close") {
        // The same road as the desktop's close: the page's guard sees it first.
        GdkEvent* event = gdk_event_new(GDK_DELETE);
        event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(m_window)));
        event->any.send_event = TRUE;
        gtk_main_do_event(event);
        gdk_event_free(event);
    } else if (name == "window.destroy") {
        m_closing = true;
        respond(commands::Reply::null());
        gtk_widget_destroy(m_window);
        return true;
    } else if (name == "window.set_fullscreen") {
        const bool on = args.is_object() && args.value("on", false);
        if (on)
            gtk_window_fullscreen(window);
        else
            gtk_window_unfullscreen(window);
    } else if (name == "window.start_drag") {
        if (m_last_press.button != 0)
            gtk_window_begin_move_drag(window, static_cast<gint>(m_last_press.button),
                                       static_cast<gint>(m_last_press.x_root),
                                       static_cast<gint>(m_last_press.y_root), m_last_press.time);
    } else if (name == "window.set_close_guard") {
        m_close_guard = args.is_object() && args.value("on", false);
    } else if (name == "window.state") {
        nlohmann::ordered_json state;
        state["visible"] = gtk_widget_get_visible(m_window) ? true : false;
        state["shows"] = m_map_count;
        state["maximized"] = (m_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        state["fullscreen"] = (m_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        state["width"] = width;
        state["height"] = height;
        respond(commands::Reply::json(state));
        return true;
    } else {
        return false;
    }
    respond(commands::Reply::null());
    return true;
}

} // namespace diraz::app
