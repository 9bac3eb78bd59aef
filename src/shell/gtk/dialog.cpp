// The dialog plug-in: the system's folder, open-file and save-file choosers. The
// call is answered when the user closes the chooser: the chosen path (a list of
// them with `multiple`), or null when cancelled.

#include <gtk/gtk.h>

#include <filesystem>

#include "shell/args.h"
#include "shell/command_table.h"
#include "shell/glib_ptr.h"
#include "shell/plugins.h"

namespace shell::plugins {
namespace {

// Shows a native GTK chooser and answers the call later, from its response signal. The choose
// handler checks the arguments, builds the chooser, adds filters and a start location, then moves
// chooser and reply into a heap-allocated Open and shows the dialog. responded takes that Open
// back and resolves the reply, so the main loop keeps running while the user decides. Arguments
// that fail a check reject the call before anything is shown.
struct Open {
  glib::Object<GtkFileChooserNative> chooser;
  std::shared_ptr<Reply> reply;
  bool multiple;
};

void responded(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the Open that choose handed to the signal, so the reply and the chooser reference
  // it holds are released on return. The handler must run just once for each Open.
  std::unique_ptr<Open> open(static_cast<Open*>(data));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    // GTK hands over the list and its strings. push_back copies each string into the JSON, so the
    // list can be freed before the answer is built.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    Json paths = Json::array();
    for (GSList* f = files; f != nullptr; f = f->next) paths.push_back(static_cast<const char*>(f->data));
    g_slist_free_full(files, g_free);
    // With `multiple`, even a single file comes back as a list; an empty selection without it
    // leaves the answer null.
    if (open->multiple) {
      answer = std::move(paths);
    } else if (!paths.empty()) {
      answer = paths.front();
    }
  }
  open->reply->resolve(std::move(answer));
}

// Filters: [{name, extensions: ["ndjson", "log"]}].
std::expected<void, std::string> add_filters(const Args& args, GtkFileChooser* chooser) {
  const Json* it = args.find("filters");
  if (it == nullptr || it->is_null()) return {};
  const auto bad = [&] { return std::unexpected(args.invalid("filters", "expected a list of {name, extensions}")); };
  if (!it->is_array()) return bad();
  for (const auto& f : *it) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
        !f["extensions"].is_array()) {
      return bad();
    }
    // A new filter starts with a floating reference. Sinking it makes this handle the owner, so
    // returning early on a bad extension frees the filter.
    const glib::Object<GtkFileFilter> filter(GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new())));
    gtk_file_filter_set_name(filter.get(), f["name"].get<std::string>().c_str());
    for (const auto& ext : f["extensions"]) {
      if (!ext.is_string()) return bad();
      gtk_file_filter_add_pattern(filter.get(), ("*." + ext.get<std::string>()).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter.get());  // takes a reference of its own
  }
  return {};
}

void place_default(GtkFileChooser* chooser, const std::string& path, bool saving) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p(path);
  // The error_code overload gives false for a missing or unreadable path instead of throwing.
  if (fs::is_directory(p, ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
    return;
  }
  if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  }
  // Saving to /tmp/out.log, with /tmp an existing folder and out.log not one, starts in /tmp with
  // out.log as the name. When opening, just the folder is used.
  if (saving && p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
}

class Dialog final : public Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "dialog"; }

  bool invoke(PluginCall& call) override {
    static constexpr Named<CommandHandler<Dialog>> kCommands[] = {
        {"open", &Dialog::choose<false>},
        {"save", &Dialog::choose<true>},
    };
    return run_command(*this, kCommands, call);
  }

 private:
  template <bool saving>
  void choose(PluginCall& call) {
    const Args args(call);
    // Both flags are ignored when saving, which yields a single path.
    const bool directory = !saving && args.flag("directory");
    const bool multiple = !saving && args.flag("multiple");
    const auto title = args.optional_string("title");
    const auto default_path = args.optional_string("defaultPath");
    if (!title || !default_path) return call.reply->reject(!title ? title.error() : default_path.error());

    const GtkFileChooserAction action = saving      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string fallback_title = saving ? "Save File" : directory ? "Choose Folder" : "Open File";
    glib::Object<GtkFileChooserNative> native(gtk_file_chooser_native_new(
        (*title ? **title : fallback_title).c_str(), GTK_WINDOW(call.window.native_window()), action,
        saving ? "_Save" : "_Open", "_Cancel"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native.get());
    gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!directory) {
      if (auto filters = add_filters(args, chooser); !filters) return call.reply->reject(filters.error());
    }
    if (*default_path && !(*default_path)->empty()) place_default(chooser, **default_path, saving);
    // Fetched before `native` is moved from; the pointer stays valid because the Open holds the
    // reference.
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(native.get());
    gtk_native_dialog_set_modal(dialog, TRUE);
    // Held by the open dialog until it answers.
    auto* open = new Open{std::move(native), call.reply, multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(responded), open);
    gtk_native_dialog_show(dialog);
  }
};

}  // namespace

std::unique_ptr<Plugin> dialog() { return std::make_unique<Dialog>(); }

}  // namespace shell::plugins
