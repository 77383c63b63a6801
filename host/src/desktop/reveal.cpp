#include "desktop/reveal.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

namespace diraz::desktop {

namespace {

// Long enough for a file manager to be started by bus activation, short enough
// that a hung service does not hold the save's reply for long.
constexpr gint bus_timeout_ms = 10'000;

bool show_items(GDBusConnection* bus, const std::filesystem::path& path) {
    g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri)
        return false;
    const gchar* uris[] = {uri, nullptr};
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms,
        nullptr, nullptr);
    return reply != nullptr;
}

// The portal names the file by a descriptor rather than a path, so it also
// works for applications whose paths the portal cannot see.
void open_directory(GDBusConnection* bus, const std::filesystem::path& path) {
    int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return;
    // The list takes over the descriptor and closes it when freed.
    g_autoptr(GUnixFDList) fds = g_unix_fd_list_new_from_array(&fd, 1);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_autoptr(GVariant) reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.OpenURI", "OpenDirectory", g_variant_new("(sha{sv})", "", 0, &options),
        nullptr, G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, fds, nullptr, nullptr, nullptr);
}

} // namespace

void reveal_file(const std::filesystem::path& path) {
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return;
    if (!show_items(bus, path))
        open_directory(bus, path);
}

} // namespace diraz::desktop
