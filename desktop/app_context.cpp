#include "desktop/app_context.h"

#include <utility>

namespace brackwen {

AppContext build_app_context(EmbeddedPage page) {
  AppConfig config{
      .product_name = "Brackwen",
      .version = "1.3.1",
      .identifier = "com.veltrisan.brackwen",
      .window = {.label = "main",
                 .title = "Brackwen",
                 .width = 1340,
                 .height = 860,
                 .min_width = 920,
                 .min_height = 580,
                 .background = {6, 13, 22, 255}},
      // The bridge carries calls as script messages, not requests, so connect-src needs no origin but our own.
      .content_policy =
          "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
          "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'",
  };
  auto server = std::make_shared<const PageServer>(page, config.content_policy);
  return {std::move(config), "Brackwen, a reader of APFS disks and images in a desktop window", kWindowIconPng,
          std::move(server)};
}

}  // namespace brackwen
