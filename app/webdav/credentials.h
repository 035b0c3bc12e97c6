#pragma once

#include <string>
#include <string_view>

#include "brackwen-base/result.h"
#include "brackwen-base/sha256.h"

namespace brackwen {

constexpr std::string_view kDriveUserName = "brackwen";

/// A random version 4 UUID from the system's random source: "8-4-4-4-12" lower-case digits when `hyphenated`, else
/// the 32 digits alone.
TextResult<std::string> random_uuid_v4(bool hyphenated);

/// What a client's "Authorization: Basic ..." must carry, as its digest: no copy of the password needs to stay with
/// the server.
Sha256Digest credential_digest(std::string_view user_name, std::string_view password);

/// Whether the text after "Basic " (white space around it allowed) is the Base64 text of the credentials.
bool dav_check_basic_auth(const Sha256Digest& expected, std::string_view credentials);

}  // namespace brackwen
