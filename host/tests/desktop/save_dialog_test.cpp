/*
 * Tests save_pdf_async end to end through a real GTK file chooser, using the home and documents
 * folder that DesktopEnvironment prepares. Each test starts a save, finds the visible chooser
 * among GTK's toplevel windows, answers it as a person would, and waits on the main loop for the
 * single reply. run_until bounds every wait with a timer, and open_dialog waits until the chooser
 * has loaded its folder before a name is typed. Tests that need a window are skipped when GTK
 * found no display.
 */
#include "desktop/save_dialog.h"
#include "desktop_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace diraz::desktop {
namespace {

std::vector<std::byte> bytes_of(std::string_view text) {
    // Exactly the text's bytes with no padding, unlike the padded helper in the report tests.
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Starts a save and collects its one reply from the main loop.
class SavePdf : public ::testing::Test {
  protected:
    // The dialog gets no parent window; the reply lands in m_reply, and a second reply for the
    // same save fails the test.
    void start(SavePdfRequest request) {
        save_pdf_async(nullptr, std::move(request), [this](SavePdfReply reply) {
            EXPECT_FALSE(m_reply) << "replied twice";
            m_reply = std::move(reply);
        });
    }

    // Runs the main loop until `done` holds; a generous limit turns a missing
    // event into a failure instead of a hung test.
    template <typename Done> static bool run_until(Done done) {
        // timed_out lives in this frame, so the guard is removed on success before it could write
        // to it later; when it fired, returning G_SOURCE_REMOVE already removed it.
        bool timed_out = false;
        guint guard = g_timeout_add_seconds(
            30,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &timed_out);
        // Each iteration blocks until some source is ready, so done is rechecked after every event
        // or wakeup.
        while (!done() && !timed_out)
            g_main_context_iteration(nullptr, TRUE);
        if (!timed_out)
            g_source_remove(guard);
        return !timed_out;
    }

    void wait_for_reply() {
        ASSERT_TRUE(run_until([this] { return m_reply.has_value(); })) << "no reply";
    }

    // Keeps the last visible file chooser in the list, or null when none is shown; only the list
    // is freed, the windows belong to GTK.
    static GtkFileChooserDialog* find_dialog() {
        GtkFileChooserDialog* found = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                found = GTK_FILE_CHOOSER_DIALOG(item->data);
        }
        g_list_free(windows);
        return found;
    }

    // The shown dialog once it has loaded its folder: until then it cannot
    // tell where a typed name belongs, just as a person could not click Save.
    static std::pair<GtkFileChooserDialog*, std::string> open_dialog() {
        // Looked up once, so the dialog must already be visible when this runs; only the folder is
        // waited for.
        GtkFileChooserDialog* dialog = find_dialog();
        std::string folder;
        if (!dialog)
            return {nullptr, folder};
        // On a timeout the folder stays empty, and the tests comparing it then fail.
        run_until([&] {
            g_autofree gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
            if (current)
                folder = current;
            return current != nullptr;
        });
        return {dialog, folder};
    }

    // The suggested name holds a slash and a colon; the dialog test expects them to become spaces,
    // giving a b c.pdf.
    static SavePdfRequest report_request() {
        return {bytes_of("%PDF-1.7 report"), "a/b: c", "Hisobotni saqlash", "PDF hujjat", Reveal::No};
    }

    std::optional<SavePdfReply> m_reply;
};

// Bytes too short to be a PDF are refused before any dialog, and the reply still comes later from
// the main loop, never during the call.
TEST_F(SavePdf, RefusesBytesThatAreNotAPdfWithoutADialog) {
    start({bytes_of("%PD"), "report", "Save", "PDF", Reveal::No});
    EXPECT_FALSE(m_reply) << "the reply must come from the main loop, after the call returned";
    wait_for_reply();
    ASSERT_TRUE(m_reply && !m_reply->ok());
    EXPECT_EQ(m_reply->error(), "not_a_pdf");
}

// Besides the title, filter and suggested name, the offered folder must be the product folder
// under Documents, created by the save; cancelling must reply with success holding nullopt.
TEST_F(SavePdf, DialogOffersTheSuggestedNameInTheDefaultFolder) {
    if (!DesktopEnvironment::has_display)
        GTEST_SKIP() << "no display";
    start(report_request());
    auto [dialog, current] = open_dialog();
    ASSERT_NE(dialog, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Hisobotni saqlash");
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    g_autofree gchar* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "a b c.pdf");
    auto folder = DesktopEnvironment::home / "Documents" / "Corvantel DIRAZ";
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(current, folder.string());
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    ASSERT_EQ(g_slist_length(filters), 1u);
    EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "PDF hujjat");
    g_slist_free(filters);

    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    wait_for_reply();
    ASSERT_TRUE(m_reply && m_reply->ok()) << (m_reply ? m_reply->error() : "");
    EXPECT_EQ(**m_reply, std::nullopt) << "cancelling is not a failure";
}

TEST_F(SavePdf, SavesUnderTheTypedNameWithTheExtensionRule) {
    if (!DesktopEnvironment::has_display)
        GTEST_SKIP() << "no display";
    const std::pair<const char*, const char*> cases[] = {{"Natija.Pdf", "Natija.Pdf"},
                                                         {"Natija", "Natija.pdf"}};
    for (const auto& [typed, saved] : cases) {
        SCOPED_TRACE(typed);
        // Reset on each round so the replied-twice check applies to each save on its own.
        m_reply.reset();
        start(report_request());
        auto [dialog, folder] = open_dialog();
        ASSERT_NE(dialog, nullptr);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), typed);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        wait_for_reply();
        ASSERT_TRUE(m_reply && m_reply->ok()) << (m_reply ? m_reply->error() : "");
        auto expected = DesktopEnvironment::home / "Documents" / "Corvantel DIRAZ" / saved;
        EXPECT_EQ(**m_reply, std::optional<std::string>(expected.string()));
        EXPECT_EQ(read(expected), "%PDF-1.7 report");
    }
}

// Typing Natija names a file that does not exist, while Natija.pdf does, so the save must bring
// the dialog back instead of writing.
TEST_F(SavePdf, AsksBeforeReplacingAFileTheTypedNameDidNotName) {
    if (!DesktopEnvironment::has_display)
        GTEST_SKIP() << "no display";
    auto folder = DesktopEnvironment::home / "Documents" / "Corvantel DIRAZ";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Natija.pdf") << "last week's report";

    start(report_request());
    auto [first, current] = open_dialog();
    ASSERT_NE(first, nullptr);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(first), "Natija");
    gtk_dialog_response(GTK_DIALOG(first), GTK_RESPONSE_ACCEPT);

    // The dialog comes back offering the name that exists, so that its own
    // question about replacing is asked; nothing is written meanwhile.
    GtkFileChooserDialog* again = nullptr;
    ASSERT_TRUE(run_until([&] {
        again = find_dialog();
        if (!again)
            return false;
        g_autofree gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(again));
        return name && std::string_view(name) == "Natija.pdf";
    }));
    // The old bytes stay untouched and no reply has come while the dialog waits for its second
    // answer.
    EXPECT_FALSE(m_reply) << "no reply while the student is being asked";
    EXPECT_EQ(read(folder / "Natija.pdf"), "last week's report");

    auto [shown, shown_folder] = open_dialog();
    ASSERT_EQ(shown, again);
    EXPECT_EQ(shown_folder, folder.string());
    // Saving over an existing file makes the dialog ask in a modal question of
    // its own, which runs a loop of its own: the answer comes from a timer.
    std::string question;
    // Checks every 50 ms until the replace question is visible, copies its text and accepts it;
    // the question's own loop still runs GLib sources, so the timer fires while the dialog waits.
    guint answer = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            GtkWidget* found = nullptr;
            for (GList* item = windows; item; item = item->next) {
                if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                    found = GTK_WIDGET(item->data);
            }
            g_list_free(windows);
            if (!found)
                return G_SOURCE_CONTINUE;
            g_autofree gchar* text = nullptr;
            g_object_get(found, "text", &text, nullptr);
            *static_cast<std::string*>(data) = text ? text : "";
            gtk_dialog_response(GTK_DIALOG(found), GTK_RESPONSE_ACCEPT);
            return G_SOURCE_REMOVE;
        },
        &question);
    // Accepting this time makes the dialog ask about replacing; the timer answers, and only then
    // are the file written and the reply sent.
    gtk_dialog_response(GTK_DIALOG(again), GTK_RESPONSE_ACCEPT);
    wait_for_reply();
    // Only a timer that never found the question is still installed; one that answered removed
    // itself.
    if (question.empty())
        g_source_remove(answer);
    EXPECT_NE(question.find("Natija.pdf"), std::string::npos)
        << "the dialog asks about the file: " << question;
    ASSERT_TRUE(m_reply && m_reply->ok()) << (m_reply ? m_reply->error() : "");
    // The reply names the file the dialog asked about, and that file now holds the new report.
    EXPECT_EQ(**m_reply, std::optional<std::string>((folder / "Natija.pdf").string()));
    EXPECT_EQ(read(folder / "Natija.pdf"), "%PDF-1.7 report");
}

} // namespace
} // namespace diraz::desktop
