// Another application for the window tests: a small window whose button drags the files named on its command line.
#include <gtk/gtk.h>

#include <vector>

namespace {

// Global because the drag handler reads it during gtk_main, after main has filled it.
std::vector<char*> uris;

void give_uris(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  gtk_selection_data_set_uris(data, uris.data());
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // File names must be absolute: g_filename_to_uri returns null for a relative one, and a null
  // ends the list early.
  for (int i = 1; i < argc; ++i) uris.push_back(g_filename_to_uri(argv[i], nullptr, nullptr));
  // gtk_selection_data_set_uris takes no length and reads up to this null.
  uris.push_back(nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 150, 80);
  gtk_window_move(GTK_WINDOW(window), 1400, 900);
  GtkWidget* button = gtk_button_new_with_label("drag");
  gtk_container_add(GTK_CONTAINER(window), button);
  GtkTargetEntry target{const_cast<char*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(button, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(button, "drag-data-get", G_CALLBACK(give_uris), nullptr);
  // Closing the window ends gtk_main, and with it the program.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
