#pragma once

#include "support/image_builder/bytes.h"

namespace brackwen::test {

enum class PlistForm : uint8_t { kXml, kBinary, kText };

struct SparseBundleOptions {
  uint64_t band_size = 8192;
  PlistForm plist = PlistForm::kXml;
};

/// Creates the bundle's folder. A band file stops before its trailing zeros, and a band of only zeros has no file.
void write_sparse_bundle(const std::filesystem::path& folder, std::span<const uint8_t> content,
                         const SparseBundleOptions& options = {});

}  // namespace brackwen::test
