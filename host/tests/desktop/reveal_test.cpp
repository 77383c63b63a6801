/*
 * Tests reveal_file against a private D-Bus session bus on which the test itself serves the file
 * manager and desktop portal interfaces. The XML describes just the two methods involved,
 * handle_call stores what each received in a Received, and serve exports one interface and claims
 * its bus name. The services answer from this thread's main loop, so reveal() runs the blocking
 * call on a worker thread and iterates the loop until it ends. With a file manager present only it
 * may be called; without one the portal must get a descriptor of the saved file.
 */
#include "desktop/reveal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace diraz::desktop {
namespace {

// Introspection data for the exported objects; serve picks an interface by position, 0 for
// FileManager1 and 1 for the portal's OpenURI.
constexpr const char* interfaces_xml = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenDirectory">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="h" name="fd" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

// What the stand-in file manager and portal were asked.
struct Received {
    // Set only when ShowItems got exactly one URI, so a call with none or several leaves it empty
    // and fails the test.
    std::optional<std::string> shown_uri;
    std::optional<std::string> startup_id;
    // The fstat of the descriptor the portal received, compared by inode and device with the saved
    // file.
    std::optional<struct stat> portal_file;
};

// One handler serves both interfaces: ShowItems records its arguments and returns an empty reply,
// and every other method is handled as OpenDirectory.
void handle_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* received = static_cast<Received*>(data);
    if (g_str_equal(method, "ShowItems")) {
        g_autofree const gchar** uris = nullptr;
        const gchar* startup_id = nullptr;
        // ^a&s yields a NULL-terminated array whose strings point into parameters; only the array
        // is freed, by g_autofree.
        g_variant_get(parameters, "(^a&s&s)", &uris, &startup_id);
        if (uris && uris[0] && !uris[1])
            received->shown_uri = uris[0];
        received->startup_id = startup_id;
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    gint32 handle = -1;
    // The h argument is an index into the message's descriptor list, not a descriptor;
    // g_unix_fd_list_get returns a duplicate, which is closed below.
    g_variant_get_child(parameters, 1, "h", &handle);
    GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
    int fd = fds ? g_unix_fd_list_get(fds, handle, nullptr) : -1;
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0)
        received->portal_file = info;
    if (fd >= 0)
        close(fd);
    // The reply carries an object path to match the declared out argument.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1"));
}

// A private session bus for one test, with optional stand-ins for the file
// manager and the desktop portal.
class RevealFile : public ::testing::Test {
  protected:
    // GTestDBus needs dbus-daemon, so the test is skipped without it; the service side then
    // connects to the new bus as an ordinary client.
    void SetUp() override {
        g_autofree gchar* daemon = g_find_program_in_path("dbus-daemon");
        if (!daemon)
            GTEST_SKIP() << "dbus-daemon is not installed";
        // Bringing the bus up points the session bus address at it, so reveal_file reaches these
        // services and not the desktop's.
        m_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(m_bus);
        g_autoptr(GError) error = nullptr;
        m_service = g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(m_bus),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_NE(m_service, nullptr) << error->message;
        m_interfaces = g_dbus_node_info_new_for_xml(interfaces_xml, &error);
        ASSERT_NE(m_interfaces, nullptr) << error->message;

        std::string pattern = (std::filesystem::temp_directory_path() / "diraz-reveal-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        // A space and a non-ASCII letter in the name check that the URI is escaped exactly as
        // g_filename_to_uri does.
        m_file = m_dir / "Natija ж.pdf";
        std::ofstream(m_file) << "%PDF-1.7";
    }

    // Each resource is checked before release, as SetUp may stop early through the skip or a
    // failed assertion.
    void TearDown() override {
        if (m_service) {
            g_dbus_connection_close_sync(m_service, nullptr, nullptr);
            g_object_unref(m_service);
        }
        if (m_interfaces)
            g_dbus_node_info_unref(m_interfaces);
        if (m_bus) {
            g_test_dbus_down(m_bus);
            g_object_unref(m_bus);
        }
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    // Registers handle_call at path with m_received as its data, then requests the well-known
    // name; only a failed call stops the test, the result code in the reply is not read.
    void serve(const char* name, const char* path, int interface_index) {
        static const GDBusInterfaceVTable vtable = {handle_call, nullptr, nullptr, {}};
        g_autoptr(GError) error = nullptr;
        guint id =
            g_dbus_connection_register_object(m_service, path, m_interfaces->interfaces[interface_index],
                                              &vtable, &m_received, nullptr, &error);
        ASSERT_NE(id, 0u) << error->message;
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            m_service, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            &error);
        ASSERT_NE(reply, nullptr) << error->message;
    }

    void serve_file_manager() { serve("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", 0); }
    void serve_portal() { serve("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", 1); }

    // The stand-ins answer on this thread's main loop, so the blocking reveal
    // runs on a thread of its own, as it does behind the save dialog.
    void reveal() {
        // The flag is atomic because the worker writes it while this thread reads it; the wakeup
        // makes the blocked iteration return so the loop sees it.
        std::atomic<bool> finished = false;
        std::thread worker([&] {
            reveal_file(m_file);
            finished = true;
            g_main_context_wakeup(nullptr);
        });
        while (!finished)
            g_main_context_iteration(nullptr, TRUE);
        worker.join();
    }

    GTestDBus* m_bus = nullptr;
    GDBusConnection* m_service = nullptr;
    GDBusNodeInfo* m_interfaces = nullptr;
    std::filesystem::path m_dir;
    std::filesystem::path m_file;
    Received m_received;
};

// With both services running the file manager must be used: it gets the file's URI and an empty
// startup id, and the portal stays uncalled.
TEST_F(RevealFile, AsksTheFileManagerToShowTheFile) {
    serve_file_manager();
    serve_portal();
    reveal();
    g_autofree gchar* uri = g_filename_to_uri(m_file.c_str(), nullptr, nullptr);
    ASSERT_TRUE(m_received.shown_uri);
    EXPECT_EQ(*m_received.shown_uri, uri);
    EXPECT_EQ(m_received.startup_id, "");
    EXPECT_FALSE(m_received.portal_file) << "the portal is only the fallback";
}

// Without a file manager only the portal answers; equal inode and device show the descriptor it
// got refers to the saved file.
TEST_F(RevealFile, FallsBackToThePortalWithADescriptorOfTheFile) {
    serve_portal();
    reveal();
    ASSERT_TRUE(m_received.portal_file);
    struct stat expected {};
    ASSERT_EQ(stat(m_file.c_str(), &expected), 0);
    EXPECT_EQ(m_received.portal_file->st_ino, expected.st_ino);
    EXPECT_EQ(m_received.portal_file->st_dev, expected.st_dev);
}

} // namespace
} // namespace diraz::desktop
