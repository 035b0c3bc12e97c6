/*
 * Writes content as a sparse bundle: a property list with the sizes, in one of three forms, and a
 * folder of band files. What the band files omit is zeros, which a reader can restore from the
 * band size and total size in the list.
 */
#include "support/image_builder/sparse_bundle.h"

#include <fmt/format.h>

#include "support/image_builder/xml_plist.h"

namespace brackwen::test {
namespace {

using Numbers = std::vector<std::pair<std::string_view, uint64_t>>;

Bytes xml_form(const Numbers& numbers) {
  std::string members;
  for (const auto& [key, value] : numbers)
    members += fmt::format("\t<key>{}</key>\n\t<integer>{}</integer>\n", key, value);
  return bytes_of(disk::xml_plist(members));
}

Bytes text_form(const Numbers& numbers) {
  std::string members;
  for (const auto& [key, value] : numbers) members += fmt::format("\t\"{}\" = {};\n", key, value);
  return bytes_of(fmt::format("{{\n{}}}\n", members));
}

/// The objects are the dictionary, its keys and its values; references and offsets take one byte.
Bytes binary_form(const Numbers& numbers) {
  constexpr uint8_t kDictionary = 0xD0;
  constexpr uint8_t kLongString = 0x5F;
  constexpr uint8_t kByteInteger = 0x10;
  constexpr uint8_t kLongInteger = 0x13;
  const size_t object_count = 1 + 2 * numbers.size();

  Packer plist;
  Packer offsets;
  const auto object = [&](uint64_t marker) -> Packer& {
    // Noted before the marker is written, so it is where the object starts. One byte suffices
    // while objects start below 256; the three entries used here end at 91.
    offsets.u8(plist.size());
    return plist.u8(marker);
  };
  plist.text("bplist00");
  // The number of entries shares the marker's low four bits and must stay below 15.
  object(kDictionary | numbers.size());
  // Object 0 is the dictionary itself. With three entries, 1 to 3 are the keys and 4 to 6 their
  // values, which must then be written in that order.
  for (size_t reference = 1; reference < object_count; ++reference) plist.u8(reference);
  for (const auto& number : numbers) object(kLongString).u8(kByteInteger).u8(number.first.size()).text(number.first);
  for (const auto& number : numbers) object(kLongInteger).be64(number.second);

  // The trailer tells the widths of offsets and references, the object count, the root and where
  // the offsets start, so it has to be built before they are appended.
  const Bytes trailer = Packer().at(6).u8(1).u8(1).be64(object_count).be64(0).be64(plist.size()).take();
  return plist.raw(offsets.take()).raw(trailer).take();
}

Bytes info_plist(const Numbers& numbers, PlistForm form) {
  if (form == PlistForm::kBinary) return binary_form(numbers);
  return form == PlistForm::kText ? text_form(numbers) : xml_form(numbers);
}

}  // namespace

void write_sparse_bundle(const std::filesystem::path& folder, std::span<const uint8_t> content,
                         const SparseBundleOptions& options) {
  std::filesystem::create_directories(folder / "bands");
  const Numbers numbers = {
      {"band-size", options.band_size}, {"bundle-backingstore-version", 1}, {"size", content.size()}};
  save_bytes(folder / "Info.plist", info_plist(numbers, options.plist));

  size_t number = 0;
  for (auto band : pieces_of(content, options.band_size)) {
    while (!band.empty() && band.back() == 0) band = band.first(band.size() - 1);
    if (!band.empty()) save_bytes(folder / "bands" / fmt::format("{:x}", number), band);
    // Counts bands without a file too, because the name gives the position: the eleventh band is
    // always "a".
    ++number;
  }
}

}  // namespace brackwen::test
