#pragma once

#include "support/image_builder/block_store.h"
#include "support/image_builder/layout.h"
#include "support/image_builder/volume_model.h"

namespace brackwen::test::disk {

/// Writes the data of one volume's streams, in bounded memory and once however many snapshots hold it.
class StreamWriter {
 public:
  /// An empty `key` leaves the data as it is.
  StreamWriter(BlockStore& store, Bytes key, CryptoId crypto_id);

  /// Writes the stream's data, unless that was done before, and says where it lies.
  std::vector<ExtentLayout> write(const Stream& stream);

 private:
  std::vector<ExtentLayout> write_data(const StreamData& data);
  ExtentLayout write_extent(const Content& content, uint64_t offset, uint64_t length);

  BlockStore& store_;
  Bytes key_;
  CryptoId crypto_id_;
  std::map<const StreamData*, std::vector<ExtentLayout>> written_;
};

}  // namespace brackwen::test::disk
