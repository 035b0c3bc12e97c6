/*
 * Serves a virtual disk that a folder keeps as many band files of equal size. Opening checks the
 * folder's shape and takes the band size and disk size from the property list, but opens no band.
 * A read is cut at band borders, and the bytes of each piece come from one band file, with zeros
 * where it is absent or ends early. Const reads share a cache of opened bands, which also
 * remembers the absent ones.
 */
#include "brackwen-block/sparsebundle.h"

#include "brackwen-base/checked.h"
#include "brackwen-block/file_reader.h"
#include "brackwen-block/plist/plist.h"
#include "brackwen-platform/file_system.h"

namespace brackwen {
namespace {

constexpr std::string_view kInfoName = "Info.plist";
constexpr std::string_view kBandsName = "bands";

// A lower limit above zero also keeps the division by the band size in `read_at` valid.
constexpr uint64_t kMinBandSize = 4096;
constexpr uint64_t kMaxBandSize = 1024 * kMiB;
constexpr size_t kMaxInfoBytes = kMiB;
constexpr size_t kMaxOpenBands = 16;

TextResult<PlistValue> read_info(const HostPath& path) {
  const ReadOnlyFile file = TRY(ReadOnlyFile::open(path));
  // Checked before the read, which asks for no more than the limit: a longer file would be parsed
  // with its end missing.
  if (file.size() > kMaxInfoBytes) return fail("larger than {} bytes", kMaxInfoBytes);
  return parse_plist(TRY(file.read_range(0, kMaxInfoBytes)));
}

BlockResult<SharedSource> open_band(const HostPath& path) {
  const auto found = link_metadata(path);
  if (!found) {
    // When the whole bundle is gone, say with its disk unplugged, its bands are lost, not empty.
    if (found.error().is_not_found() && is_folder(path.parent_path())) return nullptr;
    return fail(found.error());
  }
  // Only a band that was never written is unwritten space; anything else in its place holds the band's data elsewhere
  // or has lost it, and zeros would stand in for it unnoticed.
  if (found->kind != FileKind::File) {
    return invalid_format("Sparse bundle band '{}' is not a regular file", path.filename().string());
  }
  return FileReader::open(path);
}

}  // namespace

bool SparseBundle::is_bundle(const HostPath& folder) {
  return !folder.empty() && is_file(folder / kInfoName) && is_folder(folder / kBandsName);
}

BlockResult<std::shared_ptr<SparseBundle>> SparseBundle::open(const HostPath& folder) {
  if (!is_bundle(folder)) return invalid_format("Not a valid Apple .sparsebundle (missing Info.plist or bands/)");
  const auto info = read_info(folder / kInfoName);
  if (!info) return invalid_format("Sparsebundle Info.plist parse failed: {}", info.error());
  if (!info->as<PlistValue::Dictionary>()) return invalid_format("Sparsebundle Info.plist root is not a dictionary");

  const auto* band_size = (*info)["band-size"].as<uint64_t>();
  // A value of another type counts as missing too.
  if (band_size == nullptr) return invalid_format("Sparsebundle Info.plist missing band-size");
  const auto* size = (*info)["size"].as<uint64_t>();
  if (size == nullptr) return invalid_format("Sparsebundle Info.plist missing size");
  if (*band_size < kMinBandSize || *band_size > kMaxBandSize || *size == 0) {
    return invalid_format("Sparsebundle band-size or total size outside safe bounds");
  }
  return std::shared_ptr<SparseBundle>(new SparseBundle(folder / kBandsName, *band_size, *size));
}

SparseBundle::SparseBundle(HostPath bands, uint64_t band_size, uint64_t size)
    : bands_(std::move(bands)), band_size_(band_size), size_(size), cache_(kMaxOpenBands) {}

BlockResult<void> SparseBundle::read_at(uint64_t offset, MutableByteView buffer) const {
  TRY(check_range(offset, buffer.size()));
  while (!buffer.empty()) {
    const SharedSource file = TRY(band(offset / band_size_));
    const uint64_t within = offset % band_size_;
    // A piece ends with the buffer or the band, whichever comes first. With bands of 4096 bytes,
    // 20 bytes at offset 4090 become 6 bytes of band 0 and 14 of band 1.
    const MutableByteView piece = buffer.first(std::min<uint64_t>(buffer.size(), band_size_ - within));

    // The subtraction stops at 0 when the file ends before `within`. A file of 4096 bytes asked
    // for 200 bytes at 4000 gives 96, and 104 zeros follow.
    const size_t stored = file ? std::min<uint64_t>(piece.size(), saturating_sub(file->size(), within)) : 0;
    if (stored != 0) TRY(file->read_at(within, piece.first(stored)));
    fill_zero(piece.subspan(stored));

    buffer = buffer.subspan(piece.size());
    offset += piece.size();
  }
  return {};
}

BlockResult<SharedSource> SparseBundle::band(uint64_t number) const {
  // This tests whether there is an entry, not whether its source is null, so a band known to be
  // absent is answered without another look at the folder.
  if (auto cached = cache_.find(number)) return std::move(*cached);
  // The file name is the band number in lowercase hex without padding: band 26 is "1a". A failure
  // returns before the insert, so the next read tries again.
  SharedSource file = TRY(open_band(bands_ / fmt::format("{:x}", number)));
  cache_.insert(number, file);
  return file;
}

}  // namespace brackwen
