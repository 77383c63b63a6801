#pragma once

#include "desktop/report_file.h"
#include "util/result.h"

#include <cstddef>
#include <functional>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <vector>

namespace diraz::desktop {

// One score report to save. The texts are the decoded request headers; the
// name is turned into the suggested file name here.
struct SavePdfRequest {
    std::vector<std::byte> bytes;
    std::string name;
    std::string title;
    std::string label;
    Reveal reveal = Reveal::No;
};

// The saved file's path (UTF-8), std::nullopt when the student cancelled, or
// the error text.
using SavePdfReply = Result<std::optional<std::string>>;
using SavePdfDone = std::function<void(SavePdfReply)>;

// Checks the bytes ("not_a_pdf"), shows the save dialog without blocking the
// main loop, then writes the file and, when asked, reveals it on a worker
// thread. Call on the main thread; `done` is always called later on the main
// thread, exactly once.
void save_pdf_async(GtkWindow* parent, SavePdfRequest request, SavePdfDone done);

} // namespace diraz::desktop
