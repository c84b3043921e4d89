// Takes a screenshot of the X display named by DISPLAY, saves it as PNG and
// prints the bounding box of everything that is not the black root window:
//   screen_probe OUT.png  →  "window X Y WIDTH HEIGHT" (or "window none")
// The smoke test reads the window's place and size from it.
#include <gdk/gdk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screen_probe OUT.png\n");
    return 2;
  }
  if (!gdk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "screen_probe: cannot open the display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  int width = gdk_window_get_width(root);
  int height = gdk_window_get_height(root);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
  if (!shot) {
    std::fprintf(stderr, "screen_probe: cannot read the screen\n");
    return 1;
  }
  GError* error = nullptr;
  if (!gdk_pixbuf_save(shot, argv[1], "png", &error, nullptr)) {
    std::fprintf(stderr, "screen_probe: %s\n", error ? error->message : "cannot save");
    return 1;
  }

  const int channels = gdk_pixbuf_get_n_channels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_read_pixels(shot);
  int left = width, top = height, right = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guchar* p = row + x * channels;
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
  }
  if (right < 0) {
    std::printf("window none\n");
  } else {
    std::printf("window %d %d %d %d\n", left, top, right - left + 1, bottom - top + 1);
  }
  g_object_unref(shot);
  return 0;
}
