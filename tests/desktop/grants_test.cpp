/*
 * Checks the grant table from both sides: a fixed total with samples that must pass, then near
 * misses and wrong callers that must not. A command is admitted only when its full key, the window
 * label and the page's origin all fit.
 */
#include "desktop/grants.h"

#include <gtest/gtest.h>

namespace brackwen {
namespace {

constexpr CommandCaller kMainWindow{"main", true};

TEST(Grants, AdmitExactlyTheGrantedCommandsOfTheMainWindow) {
  // The samples below cannot reveal an extra grant, so the total is pinned too; adding or removing
  // a grant means changing this number.
  EXPECT_EQ(granted_command_count(), 99U);
  for (const auto* key : {"plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|open", "plugin:dialog|save",
                          "plugin:window|close", "plugin:window|set_title", "plugin:window|internal_toggle_maximize",
                          "plugin:opener|reveal_item_in_dir", "plugin:menu|set_as_windows_menu_for_nsapp",
                          "plugin:app|shell_version", "plugin:resources|close"})
    EXPECT_TRUE(is_granted(key, kMainWindow)) << key;
  // Beside ungranted commands, these are malformed keys: an empty or absent half, changed case,
  // two commands joined by a space, a third segment, a lost prefix.
  for (const auto* key :
       {"plugin:dialog|message", "plugin:opener|open_url", "plugin:opener|open_path", "plugin:window|set_size",
        "plugin:window|maximize", "plugin:window|show", "plugin:webview|print", "plugin:event|", "plugin:event",
        "plugin:|listen", "plugin:Event|listen", "plugin:event|Listen", "plugin:event|listen unlisten",
        "plugin:window|set_title|x", "event|listen", "list_apfs_dir"})
    EXPECT_FALSE(is_granted(key, kMainWindow)) << key;
}

TEST(Grants, AdmitNoOtherWindowAndNoForeignPage) {
  // The label must match whole: "main2" merely begins with the right one.
  EXPECT_FALSE(is_granted("plugin:event|listen", {"main2", true}));
  EXPECT_FALSE(is_granted("plugin:event|listen", {"", true}));
  EXPECT_FALSE(is_granted("plugin:event|listen", {"main", false}));
}

}  // namespace
}  // namespace brackwen
