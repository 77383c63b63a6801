#include "desktop/save_dialog.h"

#include "desktop/reveal.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace diraz::desktop {

namespace {

// Everything one save needs from the dialog to the reply; owned by the dialog's
// response handler first and by the worker task after it.
struct SaveJob {
    SavePdfRequest request;
    SavePdfDone done;
    GtkWindow* parent = nullptr;
    std::filesystem::path chosen;
};

void show_dialog(std::unique_ptr<SaveJob> job, std::optional<std::filesystem::path> folder,
                 const std::string& name);

struct DeferredReply {
    SavePdfDone done;
    SavePdfReply reply;
};

// Replies from the main loop rather than from inside save_pdf_async(), so the
// caller never sees its callback run before the call has returned.
void reply_later(SavePdfDone done, SavePdfReply reply) {
    auto* deferred = new DeferredReply{std::move(done), std::move(reply)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            std::unique_ptr<DeferredReply> owned(static_cast<DeferredReply*>(data));
            owned->done(std::move(owned->reply));
            return G_SOURCE_REMOVE;
        },
        deferred, nullptr);
}

using WriteReply = Result<PdfWrite>;

void write_in_thread(GTask* task, gpointer, gpointer task_data, GCancellable*) {
    auto* job = static_cast<SaveJob*>(task_data);
    auto* reply = new WriteReply(write_pdf_file(job->chosen, job->request.bytes));
    // A file manager that cannot be reached changes nothing: the file is saved
    // and its path is the reply either way.
    if (*reply && (*reply)->outcome == WriteOutcome::Written && job->request.reveal == Reveal::Yes)
        reveal_file((*reply)->path);
    g_task_return_pointer(task, reply, [](gpointer data) { delete static_cast<WriteReply*>(data); });
}

void on_written(GObject*, GAsyncResult* result, gpointer) {
    GTask* task = G_TASK(result);
    auto* job = static_cast<SaveJob*>(g_task_get_task_data(task));
    std::unique_ptr<WriteReply> written(static_cast<WriteReply*>(g_task_propagate_pointer(task, nullptr)));
    // The task, and the job with it, may be freed on the worker thread; the
    // callback and whatever it holds are moved out here on the main thread.
    auto again = std::make_unique<SaveJob>(std::move(*job));
    if (*written && (*written)->outcome == WriteOutcome::NeedsConfirmation) {
        // The student typed a name without ".pdf" and a file with ".pdf" exists:
        // the dialog is shown again with that name, and the dialog's own
        // question about replacing a file is asked before anything is written.
        const std::filesystem::path& path = (*written)->path;
        show_dialog(std::move(again), path.parent_path(), path.filename().string());
        return;
    }
    SavePdfDone done = std::move(again->done);
    if (*written)
        done(std::optional<std::string>(path_to_utf8((*written)->path)));
    else
        done(std::move(*written).take_error());
}

void start_write(std::unique_ptr<SaveJob> job) {
    g_autoptr(GTask) task = g_task_new(nullptr, nullptr, on_written, nullptr);
    g_task_set_task_data(task, job.release(), [](gpointer data) { delete static_cast<SaveJob*>(data); });
    g_task_run_in_thread(task, write_in_thread);
}

// The dialog may hand back a location without a local path (a remote folder
// picked in the file chooser); only file addresses on this computer are saved.
Result<std::filesystem::path> chosen_path(GFile* file) {
    g_autofree gchar* path = g_file_get_path(file);
    if (path)
        return std::filesystem::path(path);
    g_autofree gchar* uri = g_file_get_uri(file);
    return local_path_from_uri(uri);
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<SaveJob> job(static_cast<SaveJob*>(data));
    g_autoptr(GFile) file =
        response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)) : nullptr;
    gtk_native_dialog_destroy(dialog);
    // The signal emission holds its own reference, so dropping ours here is safe.
    g_object_unref(dialog);
    if (!file) {
        job->done(std::optional<std::string>());
        return;
    }
    auto path = chosen_path(file);
    if (!path) {
        job->done(std::move(path).take_error());
        return;
    }
    job->chosen = std::move(*path);
    start_write(std::move(job));
}

} // namespace

namespace {

void show_dialog(std::unique_ptr<SaveJob> job, std::optional<std::filesystem::path> folder,
                 const std::string& name) {
    const SavePdfRequest& req = job->request;

    // The file chooser is a GTK object and lives on the main thread; it runs
    // modally but asynchronously, so the window keeps drawing while it is open.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        req.title.c_str(), job->parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, req.label.c_str());
    gtk_file_filter_add_pattern(filter, "*.pdf");
    gtk_file_chooser_add_filter(chooser, filter);

    if (folder)
        gtk_file_chooser_set_current_folder(chooser, folder->c_str());
    gtk_file_chooser_set_current_name(chooser, name.c_str());

    g_signal_connect(dialog, "response", G_CALLBACK(on_response), job.release());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace

void save_pdf_async(GtkWindow* parent, SavePdfRequest request, SavePdfDone done) {
    if (auto checked = check_pdf_bytes(request.bytes); !checked) {
        reply_later(std::move(done), std::move(checked).take_error());
        return;
    }

    auto job = std::make_unique<SaveJob>(SaveJob{std::move(request), std::move(done), parent, {}});
    // Without a documents folder that can hold our folder, the dialog opens in
    // its own default place. Creating one folder is quick enough for the main
    // thread, and the dialog needs it before it is shown.
    std::optional<std::filesystem::path> folder;
    if (auto prepared = prepare_default_folder(documents_folder()))
        folder = std::move(*prepared);
    const std::string name = suggested_file_name(job->request.name);
    show_dialog(std::move(job), std::move(folder), name);
}

} // namespace diraz::desktop
