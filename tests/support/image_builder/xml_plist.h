#pragma once

#include <string>
#include <string_view>

namespace brackwen::test::disk {

/// A whole XML property list around the keys and values of its root dictionary.
inline std::string xml_plist(std::string_view root_members) {
  std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  return document.append(root_members).append("</dict>\n</plist>\n");
}

}  // namespace brackwen::test::disk
