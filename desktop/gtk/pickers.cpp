/*
 * Turns a picker request into a native GTK chooser and hands the chosen paths to the request's
 * callback. The work is split in two: pick sets up the dialog, shows it and returns without
 * waiting, and on_response later collects the result from the GTK main loop. A heap-allocated Pick
 * carries the chooser and the callback between them, and the response handler frees both.
 */
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "desktop/gtk/gtk_shell.h"

namespace brackwen {
namespace {

// GTK matches patterns case-sensitively, and "IMAGE.DMG" is as much an image as "image.dmg".
std::string any_case_pattern(const std::string& extension) {
  // "dmg" becomes "*.[dD][mM][gG]" and "7z" becomes "*.7[zZ]".
  std::string pattern = "*.";
  for (const char c : extension) {
    // std::isalpha is undefined for negative values, which a plain char can hold for bytes above
    // 127.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte) != 0) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(byte));
      pattern += static_cast<char>(std::toupper(byte));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // A glob character in the extension must not act as one, so it becomes "?", which matches it
      // and any other single character.
      pattern += '?';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

struct Pick {
  GtkFileChooserNative* chooser;
  PickerDone done;
};

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  // Takes ownership, so the Pick is freed on return, after the callback has run.
  std::unique_ptr<Pick> pick(static_cast<Pick*>(data));
  // Stays empty unless the user accepts, which lets the callback tell a cancelled dialog from a
  // choice.
  std::optional<std::vector<std::string>> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    paths.emplace();
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* name = names; name != nullptr; name = name->next) paths->emplace_back(static_cast<char*>(name->data));
    g_slist_free_full(names, g_free);
  }
  // Drops the reference that gtk_file_chooser_native_new gave to pick; the paths are already
  // copied.
  g_object_unref(pick->chooser);
  pick->done(std::move(paths));
}

}  // namespace

void GtkPickers::pick(const PickerRequest& request, PickerDone done) {
  // Save takes precedence when a request sets both save and directory.
  const GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = !request.title.empty() ? request.title.c_str()
                      : request.save         ? "Save File"
                      : request.directory    ? "Select Folder"
                                             : "Open File";
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title, parent_, action, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, request.multiple ? TRUE : FALSE);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  gtk_file_chooser_set_local_only(files, TRUE);
  for (const FileFilter& wanted : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const std::string& extension : wanted.extensions)
      gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(files, filter);  // Takes the filter.
  }
  // Without a folder of its own the chooser opens on its recent files, where no folder can be chosen.
  if (request.default_path.empty() || !g_path_is_absolute(request.default_path.c_str()))
    gtk_file_chooser_set_current_folder(files, g_get_home_dir());
  // When saving, "/data/disk.img" opens "/data" with "disk.img" as the suggested name. A relative
  // path serves only as the suggested name, and is ignored when opening.
  if (!request.default_path.empty()) {
    if (g_path_is_absolute(request.default_path.c_str())) {
      if (request.save) {
        g_autofree char* folder = g_path_get_dirname(request.default_path.c_str());
        g_autofree char* name = g_path_get_basename(request.default_path.c_str());
        gtk_file_chooser_set_current_folder(files, folder);
        gtk_file_chooser_set_current_name(files, name);
      } else {
        gtk_file_chooser_set_filename(files, request.default_path.c_str());
      }
    } else if (request.save) {
      gtk_file_chooser_set_current_name(files, request.default_path.c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* pick = new Pick{chooser, std::move(done)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), pick);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace brackwen
