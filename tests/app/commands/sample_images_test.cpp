/*
 * Runs the commands from start to end on sample disk images, passing JSON in and parsing the JSON
 * that comes back. Each test opens an image in an AppState of its own, and the later commands work
 * on the source opened there, so opening comes first and, for an encrypted volume, unlocking
 * before any reading. What the commands report is compared with the sample's known files,
 * snapshots and checksums, and with what really lands in temporary folders.
 */
#include <nlohmann/json.hpp>

#include "commands.h"
#include "support/host_files.h"
#include "support/sample_images.h"

// The images that macOS wrote, through the commands as the window sends them.

namespace brackwen::test {
namespace {

using nlohmann::json;

// Parsing throws on an answer that is not JSON, which fails the calling test at once.
json answer_json(AppState& state, std::string_view name, const json& args) {
  return json::parse(answer(state, name, args.dump()));
}

// Returns the index the volume reports for itself, not its place in the list, since later commands
// take that number. An unknown name throws, so no test goes on with the wrong volume.
size_t volume_index_of(const json& container, const std::string& name) {
  for (const json& volume : container["volumes"])
    if (volume["name"] == name) return volume["index"].get<size_t>();
  throw std::runtime_error("no volume " + name);
}

// Exports the whole volume and reads back what was written, from the destination named in the
// answer. Give it a fresh folder each time, or files of an earlier export could mix into the
// result.
SampleFiles exported_files(AppState& state, size_t volume, const std::optional<std::string>& snapshot,
                           const TempFolder& folder) {
  json args = {
      {"volumeIndex", volume}, {"apfsPath", "/"}, {"destDir", folder.path().string()}, {"verifySha256", false}};
  // The key is left out for the live volume and added only when a snapshot is asked for.
  if (snapshot) args["snapshot"] = *snapshot;
  const json summary = answer_json(state, "export_apfs_path", args);
  // Links are never written, and each says so.
  for (const json& warning : summary["warnings"])
    EXPECT_THAT(warning.get<std::string>(), testing::StartsWith("Symlink ")) << summary.dump();
  return files_below(summary["destination"].get<std::string>());
}

/// Opens the first 422,618 bytes of bare.img, whose newest checkpoint lies past that, as a file in `folder`.
json open_carving(AppState& state, const TempFolder& folder) {
  // The view passed on below points into this string, so it has to be a named variable that
  // outlives the write.
  const std::string disk = read_text(sample_folder() / "bare.img");
  write_text(folder / "carving.img", std::string_view(disk).substr(0, 422'618));
  return answer_json(state, "open_apfs_source", {{"path", (folder / "carving.img").string()}});
}

TEST(SampleImages, ACarvingSaysOnOpeningThatItIsCutShortAndShowsAnOlderCheckpoint) {
  SKIP_WITHOUT_SAMPLE_IMAGES();
  const TempFolder folder;
  AppState state;
  const json opened = open_carving(state, folder);
  EXPECT_EQ(opened["warnings"],
            json::array({"The source is cut short: it holds 422618 bytes of a container of 4153344 bytes, and what "
                         "lay past its end is missing",
                         "Showing transaction 2, an older checkpoint: the newest, transaction 4, could not be read "
                         "whole"}));
  // Holds xid, in use and newest, in the order the checkpoints are reported, for those with either
  // flag. Transaction 4 is the newest yet not in use, and 2 is in use yet not the newest.
  std::vector<std::tuple<uint64_t, bool, bool>> marked;
  for (const json& checkpoint : opened["checkpoints"]) {
    if (checkpoint["isInUse"] || checkpoint["isNewest"])
      marked.emplace_back(checkpoint["xid"], checkpoint["isInUse"], checkpoint["isNewest"]);
  }
  EXPECT_EQ(marked, (std::vector<std::tuple<uint64_t, bool, bool>>{{4, false, true}, {2, true, false}}));
}

// Its newest files lie past its end: an export of "/" that writes nothing must say why, as opening did.
TEST(SampleImages, AnExportFromACarvingCarriesWhatOpeningSaid) {
  SKIP_WITHOUT_SAMPLE_IMAGES();
  const TempFolder folder;
  AppState state;
  const json opened = open_carving(state, folder);
  // Without this, two empty lists would satisfy the last comparison.
  ASSERT_EQ(opened["warnings"].size(), 2U);
  // exported_files is no help here: it expects each warning to be about a symlink, and these are
  // about the cut.
  const json exported = answer_json(
      state, "export_apfs_path",
      {{"volumeIndex", 0}, {"apfsPath", "/"}, {"destDir", (folder / "out").string()}, {"verifySha256", false}});
  EXPECT_EQ(exported["filesExported"], 0);
  EXPECT_EQ(exported["warnings"], opened["warnings"]);
}

TEST(SampleImages, OpenListStatPreviewSearchExportAndCloneAsExpected) {
  SKIP_WITHOUT_SAMPLE_IMAGES();
  for (const SampleImage& image : sample_images()) {
    SCOPED_TRACE(image.path.filename().string());
    AppState state;
    const json opened = answer_json(state, "open_apfs_source", {{"path", image.path.string()}});
    const size_t volume = volume_index_of(opened["container"], image.volume);
    // While still locked, the volume lists as empty rather than failing. Unlocking has to happen
    // before the reads below.
    if (image.passphrase) {
      EXPECT_EQ(answer(state, "list_apfs_dir", json{{"volumeIndex", volume}, {"path", "/"}}.dump()), "[]");
      answer(state, "unlock_apfs_volume", json{{"volumeIndex", volume}, {"passphrase", *image.passphrase}}.dump());
    }
    EXPECT_EQ(opened["container"]["latestXid"], image.latest_xid);
    EXPECT_EQ(opened["warnings"], json::array());

    for (const auto& [path, file] : image.files) {
      const json details = answer_json(state, "stat_apfs_entry", {{"volumeIndex", volume}, {"path", path}});
      EXPECT_EQ(details["entry"]["sizeBytes"], file.size) << path;
      const json preview = answer_json(state, "preview_apfs_file", {{"volumeIndex", volume}, {"path", path}});
      EXPECT_EQ(preview["totalSize"], file.size) << path;
      // The preview stops at 256 KiB while the total keeps the real size: a file of 300,000 bytes
      // would give 262,144 and 300,000.
      EXPECT_EQ(preview["previewBytes"], std::min<uint64_t>(file.size, 256 * 1024)) << path;
    }
    // An empty query matches every name. The known files are looked up among the results instead
    // of comparing the lists, so further entries do not matter.
    const json search = answer_json(state, "search_apfs_volume",
                                    {{"volumeIndex", volume}, {"startPath", "/"}, {"query", ""}, {"useRegex", false}});
    EXPECT_EQ(search["warnings"], json::array());
    const json& found = search["entries"];
    for (const auto& listed : image.files) {
      const std::string& path = listed.first;
      EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const json& entry) { return entry["path"] == path; }))
          << path;
    }

    TempFolder live;
    EXPECT_EQ(exported_files(state, volume, std::nullopt, live), image.files);
    const json snapshots = answer_json(state, "list_apfs_snapshots", {{"volumeIndex", volume}});
    // ASSERT, because the loop uses the same index for both lists. Names and transactions must
    // also come in the same order.
    ASSERT_EQ(snapshots.size(), image.snapshots.size());
    for (size_t i = 0; i < snapshots.size(); ++i) {
      EXPECT_EQ(snapshots[i]["name"], image.snapshots[i].name);
      EXPECT_EQ(snapshots[i]["xid"], image.snapshots[i].xid);
      TempFolder at_snapshot;
      EXPECT_EQ(exported_files(state, volume, image.snapshots[i].name, at_snapshot), image.snapshots[i].files);
    }

    EXPECT_EQ(answer_json(state, "verify_apfs_integrity", json::object())["healthy"], true);
    TempFolder clone;
    const json cloned = answer_json(
        state, "clone_apfs_image",
        {{"sourcePath", image.path.string()}, {"destPath", (clone / "disk.raw").string()}, {"verifySha256", true}});
    // The checksum is checked twice, as the command reports it and as computed afresh from the
    // written file, so a right report about a wrong file still fails.
    EXPECT_EQ(cloned["sha256"], image.disk_sha256);
    EXPECT_EQ(sha256_of_file(clone / "disk.raw"), image.disk_sha256);
  }
}

// Edits are staged one on another, then written to a host folder, and the image must have the same
// checksum before and after. Images with a passphrase are skipped, as nothing here unlocks them.
TEST(SampleImages, StagedEditsApplyToAHostFolderAndLeaveTheImageAlone) {
  SKIP_WITHOUT_SAMPLE_IMAGES();
  for (const SampleImage& image : sample_images()) {
    if (image.passphrase) continue;
    SCOPED_TRACE(image.path.filename().string());
    const std::string image_sha256 = sha256_of_file(image.path);
    AppState state;
    const json opened = answer_json(state, "open_apfs_source", {{"path", image.path.string()}});
    const size_t volume = volume_index_of(opened["container"], image.volume);
    TempFolder host;
    write_text(host / "imported/deep/note.md", "# note");
    const auto& [first_path, first_file] = *image.files.begin();

    // The folder comes first because the edits that follow put their files into it.
    answer(state, "create_apfs_folder", json{{"volumeIndex", volume}, {"parentPath", "/"}, {"name", "Yeni"}}.dump());
    answer(state, "save_apfs_text_file",
           json{{"volumeIndex", volume}, {"path", "/Yeni/edit.txt"}, {"content", "çalışma"}}.dump());
    answer(state, "import_files_to_apfs",
           json{{"volumeIndex", volume}, {"destDir", "/Yeni"}, {"hostPaths", {(host / "imported").string()}}}.dump());
    answer(state, "transfer_apfs_entries",
           json{{"volumeIndex", volume}, {"sources", {first_path}}, {"destDir", "/Yeni"}, {"mode", "copy"}}.dump());
    // Deletes the original after staging its copy, so the checks below show that the copy still
    // has its content.
    answer(state, "delete_apfs_entry", json{{"volumeIndex", volume}, {"path", first_path}}.dump());
    const std::string copied = "/Yeni/" + std::filesystem::path(first_path).filename().string();
    EXPECT_EQ(answer_json(state, "stat_apfs_entry", {{"volumeIndex", volume}, {"path", copied}})["entry"]["sizeBytes"],
              first_file.size);

    TempFolder out;
    // The answer is 6 although only three files arrive, so it must not be read as a count of
    // files.
    EXPECT_EQ(answer(state, "apply_overlay_to_dir", json{{"destDir", out.path().string()}}.dump()), "6");
    const SampleFiles applied = files_below(out.path());
    EXPECT_EQ(applied.at(copied), first_file);
    // Sizes are in bytes: the word has seven letters, three of them two bytes long, which makes
    // 10.
    EXPECT_EQ(applied.at("/Yeni/edit.txt").size, std::string("çalışma").size());
    EXPECT_EQ(applied.at("/Yeni/imported/deep/note.md").size, 6U);
    // Exactly the copy, the edited text and the imported note: untouched files of the image are
    // not written out.
    EXPECT_EQ(applied.size(), 3U);
    // Closes the source first, so the checksum is taken after the whole session has ended.
    answer(state, "close_apfs_source");
    EXPECT_EQ(sha256_of_file(image.path), image_sha256);
  }
}

}  // namespace
}  // namespace brackwen::test
