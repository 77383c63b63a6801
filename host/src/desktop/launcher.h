#pragma once

#include "util/result.h"

#include <string>

namespace diraz::desktop {

// Hands a URI, or an absolute path, to the desktop's default handler (the
// browser for web addresses, the file manager for folders) and returns once it
// has been started. Fails with the launcher's own error text. Call on the main
// thread: the launch borrows the display's context so the opened window can
// take the focus.
Result<void> open_with_default_handler(const std::string& uri_or_path);

} // namespace diraz::desktop
