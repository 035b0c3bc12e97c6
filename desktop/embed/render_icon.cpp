// Build step: draws the application icon at one size. Run as: render_icon <icon.svg> <out.png> <size>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: render_icon <icon.svg> <out.png> <size>\n");
    return 2;
  }
  const int size = std::atoi(argv[3]);
  GError* error = nullptr;
  GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
  if (icon == nullptr || !gdk_pixbuf_save(icon, argv[2], "png", &error, nullptr)) {
    std::fprintf(stderr, "render_icon: %s\n", error != nullptr ? error->message : "cannot draw the icon");
    return 1;
  }
  g_object_unref(icon);
  return 0;
}
