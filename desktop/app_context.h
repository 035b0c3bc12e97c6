#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "brackwen-base/bytes.h"
#include "desktop/page_assets.h"

namespace brackwen {

struct Rgba {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 255;
};

/// The one window. Every setting that is not here is the shell's default: resizable, decorated, focused and
/// shown at once, placed by the system, drops enabled, storage kept across runs, no zoom keys, no developer tools.
struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0;  ///< Inner size, in pixels.
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  Rgba background;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  ///< Reverse-domain; also names the folder of the page's stored data.
  WindowConfig window;
  std::string content_policy;  ///< Completed at each serving of the page.
};

/// The context that the window is built from. Immutable once built.
struct AppContext {
  AppConfig config;
  std::string description;
  ByteView icon_png;  ///< Empty when the build holds no icon.
  std::shared_ptr<const PageServer> page;
};

/// Fills the context from the build's literals and the embedded page. Reads nothing at run time.
AppContext build_app_context(EmbeddedPage page);

/// The window's icon, a PNG, as the build embedded it.
extern const ByteView kWindowIconPng;

}  // namespace brackwen
