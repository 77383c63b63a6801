#pragma once

#include <filesystem>

namespace diraz::desktop {

// Asks the file manager to show the file selected in its folder: first the
// freedesktop FileManager1 ShowItems request, then the desktop portal's
// OpenDirectory. Blocks on the session bus, so it runs on a worker thread; every
// failure is ignored because the file is already saved.
void reveal_file(const std::filesystem::path& path);

} // namespace diraz::desktop
