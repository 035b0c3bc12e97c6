#include "brackwen-core/services/shared_streams.h"

#include <cstdlib>

#include "brackwen-core/volume/volume.h"

namespace brackwen {
namespace {

// 2 MiB of bits, taken from the system only where a walk sets them: at 2,000,000 files, one clone in twenty costs a
// lookup.
constexpr uint64_t kFilterBits = uint64_t{1} << 24;

std::pair<uint64_t, uint64_t> filter_bits(uint64_t oid) {
  const uint64_t mixed = oid * 0x9E3779B97F4A7C15ULL;
  return {mixed >> 40, (mixed >> 16) & (kFilterBits - 1)};
}

}  // namespace

bool SharedStreams::may_have_met(uint64_t oid) const {
  if (!met_) return false;
  const auto [first, second] = filter_bits(oid);
  return (met_[first / 64] >> (first % 64) & 1) != 0 && (met_[second / 64] >> (second % 64) & 1) != 0;
}

void SharedStreams::remember(uint64_t oid) {
  if (!met_) {
    met_ = {static_cast<uint64_t*>(std::calloc(kFilterBits / 64, sizeof(uint64_t))), std::free};
    if (!met_) throw std::bad_alloc();
  }
  const auto [first, second] = filter_bits(oid);
  met_[first / 64] |= uint64_t{1} << (first % 64);
  met_[second / 64] |= uint64_t{1} << (second % 64);
}

std::optional<std::string> SharedStreams::note(uint64_t oid, uint64_t stream, std::string_view path) {
  const auto shared = [&](std::string_view other) {
    return fmt::format("'{}' (inode {}) and {} share data stream {}: the same bytes would be given under both names",
                       path, oid, other, stream);
  };
  const auto clone = clones_.find(stream);
  if (clone != clones_.end() && clone->second.oid != oid) {
    return shared(fmt::format("'{}' (inode {})", clone->second.path, clone->second.oid));
  }
  if (stream == oid) {
    remember(oid);
    return std::nullopt;
  }
  if (clone == clones_.end()) clones_.emplace(stream, Clone{oid, std::string(path)});
  // The file whose own id this stream has may have been met already.
  if (!may_have_met(stream)) return std::nullopt;
  const auto owner = volume_.read_inode(stream);
  if (!owner || owner->private_id != stream || owner->kind() != EntryKind::File) return std::nullopt;
  return shared(fmt::format("inode {}{}", stream, owner->name ? fmt::format(" ('{}')", *owner->name) : ""));
}

}  // namespace brackwen
