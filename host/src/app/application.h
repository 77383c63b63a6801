#pragma once

#include "commands/command.h"
#include "util/result.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

namespace diraz::app {

enum class Automation { Off, On };

struct Options {
    Automation automation = Automation::Off;
};

// The main window configuration: fixed at build time.
struct WindowConfig {
    const char* label = "main";
    const char* content = "index.html";
    int width = 1440;
    int height = 900;
    int min_width = 1100;
    int min_height = 680;
    bool decorated = false;
    bool visible_at_creation = false;
};

class Application final : public commands::WindowShell {
  public:
    static Result<std::unique_ptr<Application>> create(commands::Services, Options);
    ~Application();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the window event loop until the main window is destroyed.
    void run();

    // Shows and focuses the main window, once per run whoever asks first.
    void show_main_window();

    GtkWindow* window() const { return GTK_WINDOW(m_window); }
    WebKitWebView* view() const { return m_view; }
    commands::Services& services() { return m_services; }

    // Brings the window to the front: a second launch on the same data folder asks
    // for this instead of opening a window of its own.
    void present();

    // The window operations the page asks for (the window.* commands).
    void minimize() override;
    void toggle_maximize() override;
    void request_close() override;
    void destroy() override;
    void set_fullscreen(bool on) override;
    void start_drag() override;
    void set_close_guard(bool on) override;
    nlohmann::ordered_json state() override;

    // How long a close request waits for the page to answer before the window
    // closes without it (a hung page).
    static constexpr guint close_answer_timeout_ms = 3000;

  private:
    Application(commands::Services, Options);
    Result<void> build();

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, Application*);
    static void on_destroy(GtkWidget*, Application*);
    static gboolean on_button_press(GtkWidget*, GdkEventButton*, Application*);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, Application*);
    static void on_map(GtkWidget*, Application*);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, Application*);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, Application*);
    static void on_view_close(WebKitWebView*, Application*);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                     Application*);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, Application*);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, Application*);
    static void on_close_answered(GObject*, GAsyncResult*, gpointer);
    static gboolean on_close_unanswered(gpointer);

    // Asks the page about a close request; closes when it cannot answer.
    void ask_page_to_close();
    void close_without_page();
    void load_application(const char* query);

    commands::Services m_services;
    Options m_options;
    WindowConfig m_config;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    WebKitWebContext* m_context = nullptr;
    std::atomic<bool> m_shown{false};
    int m_map_count = 0;
    bool m_close_guard = false;
    bool m_closing = false;
    // The pending question to the page about a close request: its timer, and a
    // number that tells an answer to an old question from one to the current one.
    guint m_close_timer = 0;
    guint m_close_question = 0;
    // When the web process last ended unexpectedly, and how often in a row.
    gint64 m_last_crash_us = 0;
    int m_crashes_in_a_row = 0;
    GdkWindowState m_window_state = GdkWindowState(0);
    // The last pointer press inside the page, so a drag started by the page's title
    // bar uses the press that began it.
    struct {
        guint button = 0;
        gdouble x_root = 0, y_root = 0;
        guint32 time = 0;
    } m_last_press;
};

} // namespace diraz::app
