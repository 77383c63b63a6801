#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtk/gtk.h>
#include <string>
#include <unistd.h>

namespace diraz::desktop {

// A scratch home without user-directory settings, so the documents folder is
// "<home>/Documents"; a stand-in default handler for web addresses and folders
// that writes what it was given to "<home>/opened"; and GTK started on
// whatever display the run has.
class DesktopEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "diraz-home-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home = pattern;
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        // The GTK dialog rather than a desktop portal, settings kept in memory,
        // and no accessibility bus to look for.
        unsetenv("GTK_USE_PORTAL");
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        install_handler();
        has_display = gtk_init_check(nullptr, nullptr);
    }

    static std::filesystem::path opened_file() { return home / "opened"; }
    void TearDown() override { std::filesystem::remove_all(home); }

    static void install_handler() {
        auto applications = home / ".local/share/applications";
        std::filesystem::create_directories(applications);
        std::filesystem::create_directories(home / ".config");
        auto script = home / "handler.sh";
        // The answer is written under another name and renamed, so a reader
        // never sees half of it.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << opened_file().string()
                              << ".part\" && mv \"" << opened_file().string() << ".part\" \""
                              << opened_file().string() << "\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::ofstream(applications / "diraz-test-handler.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" << script.string()
            << " %u\nMimeType=x-scheme-handler/https;inode/directory;\n";
        std::ofstream(home / ".config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=diraz-test-handler.desktop\n"
               "inode/directory=diraz-test-handler.desktop\n";
    }

    static inline std::filesystem::path home;
    static inline bool has_display = false;
};

} // namespace diraz::desktop
