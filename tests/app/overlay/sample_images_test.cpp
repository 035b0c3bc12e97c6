#include "support/sample_images.h"
#include "app/overlay/overlay_fixture.h"
#include "brackwen-core/container/raw_source.h"

namespace brackwen::test {
namespace {

// Every file of an image written by macOS goes through the staging area and out again, and the image stays as it was.
TEST(SampleImages, CopiedIntoAStagedFolderAndAppliedTheFilesArriveWhole) {
  SKIP_WITHOUT_SAMPLE_IMAGES();
  for (const SampleImage& image : sample_images()) {
    SCOPED_TRACE(image.path.filename().string());
    const std::string image_digest = sha256_of_file(image.path);
    const RawSource raw = must(open_container_at_path(image.path));
    if (image.passphrase) must(raw.container->unlock_volume(0, bytes_of(*image.passphrase)));
    TempFolder host;
    const auto overlay = must(Overlay::create(raw.summary().container.uuid, host.path()));

    std::vector<std::string> sources;
    for (const EntryRecord& entry : must(must(raw.container->open_volume(0)).list_dir("/"))) {
      if (entry.kind == EntryKind::Directory || entry.kind == EntryKind::File) sources.push_back(entry.path);
    }
    const Volume volume = must(raw.container->open_volume(0));
    must(overlay->create_folder(volume, "/", "copy"));
    must(overlay->transfer(volume, sources, "/copy", "copy"));
    must(overlay->apply(host / "out", raw.protected_path));

    EXPECT_EQ(files_below(host / "out/copy"), image.files);
    EXPECT_EQ(sha256_of_file(image.path), image_digest);
  }
}

// On a volume that macOS wrote: what a change took away answers no more, a name that the view shows is never taken,
// and the apply writes what the view shows.
TEST(SampleImages, ARenamedFileAnswersNoMoreAndTakenNamesAreRefused) {
  SKIP_WITHOUT_SAMPLE_IMAGES();
  const RawSource raw = must(open_container_at_path(sample_folder() / "bare.img"));
  TempFolder host;
  const auto overlay = must(Overlay::create(raw.summary().container.uuid, host.path()));
  const Volume volume = must(raw.container->open_volume(0));

  EXPECT_EQ(must(overlay->rename(volume, "/PASSWORDS.TXT", "p1")).affected_path, "/p1");
  const std::string gone = "Path not found in APFS volume: /passwords.txt";
  EXPECT_EQ(error_of(*overlay->staged_details(volume, "/passwords.txt")), gone);
  EXPECT_EQ(error_of(*overlay->staged_content(volume, "/passwords.txt")), gone);
  EXPECT_EQ(error_of(overlay->rename(volume, "/passwords.txt", "p2")), gone);
  EXPECT_EQ(error_of(overlay->rename(volume, "/p1", "A_Directory")), "'A_Directory' adında bir öğe zaten var.");
  EXPECT_EQ(error_of(overlay->save_text(volume, "/nofolder/b.txt", "x")), "Path not found in APFS volume: /nofolder");
  must(overlay->remove(volume, "/a_directory"));
  EXPECT_EQ(error_of(overlay->list(volume, "/a_directory")), "Path not found in APFS volume: /a_directory");
  EXPECT_EQ(error_of(overlay->save_text(volume, "/a_directory/x.txt", "x")),
            "Path not found in APFS volume: /a_directory");

  must(overlay->apply(host / "out", raw.protected_path));
  const Tree applied = tree_of(host / "out");
  EXPECT_EQ(applied.size(), 1U);
  EXPECT_EQ(applied.count("p1"), 1U);
}

}  // namespace
}  // namespace brackwen::test
