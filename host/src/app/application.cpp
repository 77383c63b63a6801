#include "app/application.h"

#include "app/navigation_policy.h"
#include "app/scheme.h"
#include "build_info.h"
#include "store/data_dir.h"

#include <chrono>
#include <optional>
#include <string>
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
    m_services.window = nullptr;
    if (m_close_timer != 0)
        g_source_remove(m_close_timer);
    if (m_window)
        gtk_widget_destroy(m_window);
    if (m_context)
        g_object_unref(m_context);
}

namespace {

// The folder of the application's module for the web process: beside the executable in
// a build tree, in ../lib/corvantel-diraz/ where a package installs it. Without it the
// application works the same, with large byte replies taken in pieces.
std::optional<std::string> web_extensions_dir() {
    g_autofree char* executable = g_file_read_link("/proc/self/exe", nullptr);
    if (!executable)
        return std::nullopt;
    g_autofree char* bin = g_path_get_dirname(executable);
    for (const char* relative : {"web-extensions", "../lib/corvantel-diraz/web-extensions"}) {
        g_autofree char* dir = g_build_filename(bin, relative, nullptr);
        g_autofree char* module = g_build_filename(dir, "diraz-web-extension.so", nullptr);
        if (g_file_test(module, G_FILE_TEST_IS_REGULAR)) {
            g_autofree char* canonical = g_canonicalize_filename(dir, nullptr);
            return std::string(canonical);
        }
    }
    return std::nullopt;
}

} // namespace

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
    if (auto extensions = web_extensions_dir()) {
        // Naming the folder also puts it, read only, in the web process's sandbox, also
        // outside /usr. (Adding it again by webkit_web_context_add_path_to_sandbox ended
        // the process with a segmentation fault when HOME names a folder that does not
        // exist.)
        webkit_web_context_set_web_extensions_directory(m_context, extensions->c_str());
    }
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
        // layers keeps the web process about a fifth smaller at no visible cost. On a
        // computer without a GPU, composited drawing falls back to GL in software and
        // every frame cost about seven times as much (60 animation frames of the home
        // screen: 4.7 s against 0.62 s, measured side by side on the same machine).
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "settings",
                                          settings, "is-controlled-by-automation",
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
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

    m_services.show_main_window = [this] { show_main_window(); };
    m_services.dialog_parent = [this] { return m_window ? GTK_WINDOW(m_window) : nullptr; };
    m_services.window = this;

    load_application(nullptr);
    return {};
}

void Application::load_application(const char* query) {
    std::string uri = std::string(app_origin) + "/" + m_config.content;
    if (query)
        uri += std::string("?") + query;
    webkit_web_view_load_uri(m_view, uri.c_str());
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

void Application::present() {
    if (!m_window)
        return;
    if (!m_shown.load()) {
        show_main_window();
        return;
    }
    gtk_window_deiconify(GTK_WINDOW(m_window));
    gtk_window_present(GTK_WINDOW(m_window));
}

gboolean Application::on_delete_event(GtkWidget*, GdkEvent*, Application* self) {
    if (!self->m_close_guard || self->m_closing)
        return FALSE;
    self->ask_page_to_close();
    return TRUE;
}

namespace {

// The page takes a close request by cancelling the event; the script's value says
// whether it did. A page that does not take it (not the application's, or not ready
// yet) cannot save anything either, so the window closes.
constexpr const char* close_request_script =
    "!window.dispatchEvent(new CustomEvent('diraz:close-requested', {cancelable: true}))";

struct CloseQuestion {
    Application* app;
    guint number;
};

} // namespace

void Application::ask_page_to_close() {
    // The page either vetoes the close (and asks the student) or saves and asks for
    // the window to be destroyed. A page that cannot answer at all (its process
    // crashed or hangs) must not leave a window that cannot be closed: without an
    // answer within a few seconds the window closes anyway. Everything the host keeps
    // is on disk already, since each command has finished before the next is taken.
    if (m_close_timer != 0)
        return; // The page is still being asked.
    const guint number = ++m_close_question;
    m_close_timer = g_timeout_add(close_answer_timeout_ms, on_close_unanswered, this);
    webkit_web_view_evaluate_javascript(m_view, close_request_script, -1, nullptr, nullptr, nullptr,
                                        on_close_answered, new CloseQuestion{this, number});
}

void Application::on_close_answered(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CloseQuestion> question(static_cast<CloseQuestion*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    Application* self = g_instance;
    // The application may be gone, or a newer question asked since.
    if (self != question->app || question->number != self->m_close_question || self->m_close_timer == 0)
        return;
    g_source_remove(self->m_close_timer);
    self->m_close_timer = 0;
    const bool taken = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (!taken)
        self->close_without_page();
}

gboolean Application::on_close_unanswered(gpointer data) {
    auto* self = static_cast<Application*>(data);
    self->m_close_timer = 0;
    self->close_without_page();
    return G_SOURCE_REMOVE;
}

void Application::close_without_page() {
    if (!m_window)
        return;
    m_closing = true;
    gtk_widget_destroy(m_window);
}

gboolean Application::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, Application*) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE; // Responses come only from loads this handler has allowed.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const NavigationKind kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                                    ? NavigationKind::NewWindow
                                    : NavigationKind::Navigation;
    if (uri && decide_navigation(kind, uri) == NavigationVerdict::Allow) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

GtkWidget* Application::on_create(WebKitWebView*, WebKitNavigationAction*, Application*) {
    return nullptr; // The application has one window; links leave through open_url.
}

void Application::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                            Application* self) {
    // The page is gone, and with it the close handler it registered: until a page
    // registers again a close request closes at once.
    self->m_close_guard = false;
    if (self->m_close_timer != 0) {
        g_source_remove(self->m_close_timer);
        self->m_close_timer = 0;
        self->close_without_page();
        return;
    }
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->m_closing)
        return;
    // The page is loaded again and told why, so the student sees the application and
    // what was saved rather than an empty window. A page that keeps crashing is not
    // reloaded for ever: after three crashes within a minute the window stays empty
    // (and closes at once).
    const gint64 now = g_get_monotonic_time();
    self->m_crashes_in_a_row =
        now - self->m_last_crash_us < 60 * G_USEC_PER_SEC ? self->m_crashes_in_a_row + 1 : 1;
    self->m_last_crash_us = now;
    if (self->m_crashes_in_a_row > 3)
        return;
    self->load_application("nosplash&recovered");
}

void Application::on_destroy(GtkWidget*, Application* self) {
    self->m_window = nullptr;
    self->m_services.window = nullptr;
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

void Application::on_map(GtkWidget*, Application* self) {
    ++self->m_map_count;
}

void Application::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                        Application* self) {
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

void Application::minimize() {
    gtk_window_iconify(GTK_WINDOW(m_window));
}

void Application::toggle_maximize() {
    if (m_window_state & GDK_WINDOW_STATE_MAXIMIZED)
        gtk_window_unmaximize(GTK_WINDOW(m_window));
    else
        gtk_window_maximize(GTK_WINDOW(m_window));
}

void Application::request_close() {
    // The same road as the desktop's close: the page's guard sees it first.
    GdkWindow* surface = gtk_widget_get_window(m_window);
    if (!surface) {
        close_without_page();
        return;
    }
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(surface));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void Application::destroy() {
    close_without_page();
}

void Application::set_fullscreen(bool on) {
    if (on)
        gtk_window_fullscreen(GTK_WINDOW(m_window));
    else
        gtk_window_unfullscreen(GTK_WINDOW(m_window));
}

void Application::start_drag() {
    if (m_last_press.button != 0)
        gtk_window_begin_move_drag(GTK_WINDOW(m_window), static_cast<gint>(m_last_press.button),
                                   static_cast<gint>(m_last_press.x_root),
                                   static_cast<gint>(m_last_press.y_root), m_last_press.time);
}

void Application::set_close_guard(bool on) {
    m_close_guard = on;
}

nlohmann::ordered_json Application::state() {
    nlohmann::ordered_json state;
    state["visible"] = gtk_widget_get_visible(m_window) ? true : false;
    state["shows"] = m_map_count;
    state["maximized"] = (m_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    state["fullscreen"] = (m_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    state["width"] = width;
    state["height"] = height;
    return state;
}

} // namespace diraz::app
