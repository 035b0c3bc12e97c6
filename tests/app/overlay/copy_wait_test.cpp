#include <condition_variable>
#include <future>
#include <mutex>

#include "app/overlay/overlay_fixture.h"

namespace brackwen::test {
namespace {

using testing::ElementsAre;

/// A disk in memory whose reads of one byte wait until the test lets them through, so that a copy can be caught
/// half way.
class GatedSource final : public BlockSource {
 public:
  GatedSource(Bytes bytes, uint64_t gated_byte) : bytes_(std::move(bytes)), gated_byte_(gated_byte) {}

  uint64_t size() const override { return bytes_.size(); }
  uint32_t sector_size() const override { return 512; }
  std::string_view kind_name() const override { return "raw"; }

  BlockResult<void> read_at(uint64_t offset, MutableByteView buffer) const override {
    TRY(check_range(offset, buffer.size()));
    if (gated_byte_ >= offset && gated_byte_ - offset < buffer.size()) {
      std::unique_lock lock(mutex_);
      reached_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
    }
    copy_bytes(ByteView(bytes_).subspan(offset, buffer.size()), buffer);
    return {};
  }

  void wait_until_reached() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reached_; });
  }

  void open() const {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  Bytes bytes_;
  uint64_t gated_byte_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable bool reached_ = false;
  mutable bool open_ = false;
};

// The window asks for the summary, and may discard, on its own thread: neither may wait for a copy to end.
TEST(OverlayDuringACopy, AnswersTheSummaryOfTheLastChangeAndRefusesADiscardAtOnce) {
  ImageBuilder builder;
  VolumeBuilder& volume = builder.volume("Data");
  volume.file("/big.bin", Content::noise(64 * 1024));
  Image image = builder.build();
  const uint64_t block = image.layout.volumes[0].extents.at(volume.inode_of("/big.bin")).front().block;
  const auto source = std::make_shared<GatedSource>(std::move(image.bytes), block * image.layout.block_size + 100);
  const auto container = must(Container::open(source));

  StagingArea staging(container);
  must(staging->save_text(staging.volume, "/note.txt", "only copy"));
  must(staging->create_folder(staging.volume, "/", "to"));
  const std::vector<std::string> sources{"/big.bin"};
  auto copy = std::async(std::launch::async, [&] { return staging->transfer(staging.volume, sources, "/to", "copy"); });
  source->wait_until_reached();

  auto answers = std::async(std::launch::async, [&] { return std::pair(changes_of(*staging), staging->reset()); });
  const bool answered = answers.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  source->open();
  ASSERT_TRUE(answered) << "waited behind the copy";
  const auto [during, discard] = answers.get();
  EXPECT_THAT(during, ElementsAre("/note.txt modified (9)", "/to mkdir"));
  EXPECT_EQ(error_of(discard), kDiscardWhileCopyingText);

  // The copy ends whole, with nothing of the staging folder removed under it.
  must(copy.get());
  EXPECT_THAT(changes_of(*staging), ElementsAre("/note.txt modified (9)", "/to mkdir", "/to/big.bin added (65536)"));
  EXPECT_EQ(staged_text(*staging, "/note.txt"), "only copy");
  must(staging->reset());
  EXPECT_THAT(changes_of(*staging), ElementsAre());
}

}  // namespace
}  // namespace brackwen::test
