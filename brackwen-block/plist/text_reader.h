#pragma once

#include "brackwen-block/plist/plist.h"

namespace brackwen {

/// Reads the old text form, `{ key = value; }`. It has no types of its own: an unquoted run of digits is an integer.
TextResult<PlistValue> parse_text_plist(std::string_view text);

}  // namespace brackwen
