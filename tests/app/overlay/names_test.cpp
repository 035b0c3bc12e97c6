/*
 * Runs one change against a small volume in 240 combinations of case rule, operation, spelling and
 * prior change. Beside the real overlay, each case keeps a model, a map from path to content and
 * staged flag, and gives it the effect that the change should have. The merged listing is compared
 * with the model before and after the change; the expected stat answer and the expected applied
 * folder are then derived from that same model. A refused change leaves the model alone, so the
 * comparison also proves that the view did not move.
 */
#include "app/overlay/overlay_fixture.h"
#include "brackwen-core/volume/path.h"
#include "support/consent.h"

// Every change finds its entry as the volume compares names, whatever happened to it or its folder before, and what
// the view then shows is exactly what an apply writes.

namespace brackwen::test {
namespace {

namespace fs = std::filesystem;

// Stored in the decomposed form, as macOS writes names.
const std::string kFile = "cafe\u0301.txt";
const std::string kFolder = "re\u0301sume\u0301";

// OtherForm must match on both kinds of volume, OtherCase just where case is ignored. OtherCase is
// composed as well, so it differs from the stored name in both ways.
enum class Spelling { Exact, OtherForm, OtherCase };
// What happened to the entry, or to the folder that holds it, before the change under test.
enum class Prior { None, Renamed, Deleted, ParentRenamed, ParentDeleted };
// The trace prints these enums as numbers, counted from 0: operation 4 is Copy.
enum class Operation { Save, Delete, Rename, Move, Copy, Import, NewFolder, RenameFolder };

// Knows the two stored names alone: anything other than kFile is answered with a spelling of the
// folder's name.
std::string spelled(const std::string& stored, Spelling spelling) {
  if (spelling == Spelling::Exact) return stored;
  const std::string composed = stored == kFile ? "caf\u00e9.txt" : "r\u00e9sum\u00e9";
  return spelling == Spelling::OtherForm ? composed : (stored == kFile ? "CAF\u00c9.TXT" : "R\u00c9SUM\u00c9");
}

bool acts_on_folder(Operation operation) {
  return operation == Operation::NewFolder || operation == Operation::RenameFolder;
}

/// An entry of the view: its content ("<folder>" for a folder) and whether the overlay holds it.
struct Shown {
  std::string content;
  // False by default, so the model can write an untouched volume entry as {"volume"}.
  bool staged = false;
  bool operator==(const Shown&) const = default;
};
using View = std::map<std::string, Shown>;

// GoogleTest finds this by its name and argument type, and uses it to print entries of a view that
// does not match.
void PrintTo(const Shown& shown, std::ostream* out) { *out << shown.content << (shown.staged ? " [staged]" : ""); }

// Walks the merged listing with a stack of folders still to visit, and keys entries by path
// without the leading slash. A deleted entry is simply absent, because the listing no longer gives
// it.
View view_of(const StagingArea& staging) {
  View view;
  std::vector<std::string> folders{"/"};
  while (!folders.empty()) {
    const std::string folder = folders.back();
    folders.pop_back();
    for (const EntryRecord& entry : must(staging->list(staging.volume, folder))) {
      const bool staged = entry.compression_label && entry.compression_label->starts_with("Overlay");
      if (entry.kind == EntryKind::Directory) {
        folders.push_back(entry.path);
        view[entry.path.substr(1)] = {"<folder>", staged};
        continue;
      }
      // What a preview reads.
      const auto copy = staging->staged_content(staging.volume, entry.path);
      const std::string content =
          copy ? read_text(must(*copy).host_path) : text_of(must(staging.volume.read_file(entry.path)));
      view[entry.path.substr(1)] = {content, staged};
    }
  }
  return view;
}

/// What an apply must write for the view: every staged entry, with the folders that lead to it.
Tree applied_for(const View& view) {
  Tree tree;
  for (const auto& [path, shown] : view) {
    if (!shown.staged) continue;
    tree[path] = shown.content;
    // Adds the prefix before each slash. A staged docs/renamed.txt brings in docs as a folder even
    // though docs itself is not staged.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      tree[path.substr(0, slash)] = "<folder>";
  }
  return tree;
}

/// The path that the stat of `path` answers, or its error.
std::string stat_of(const StagingArea& staging, const std::string& path) {
  // An error from the overlay is final: falling through to the volume would bring a deleted or
  // renamed entry back.
  if (auto staged = staging->staged_details(staging.volume, path)) {
    return *staged ? (*staged)->entry.path : "error: " + staged->error();
  }
  const auto details = staging.volume.entry_details(path);
  return details ? details->entry.path : "error: " + details.error().message();
}

// Moves the entry and what lies below it, and marks it all as staged. With docs to papers, docs/x
// becomes papers/x; the slash in the prefix keeps a sibling such as docs2 out.
void rename_in(View& view, const std::string& from, const std::string& to) {
  View renamed;
  for (auto& [path, shown] : view) {
    if (path == from || path.starts_with(from + "/")) {
      renamed[to + path.substr(from.size())] = {shown.content, true};
    } else {
      renamed[path] = shown;
    }
  }
  view = std::move(renamed);
}

// Takes the entry and its descendants, again matching whole components.
void remove_from(View& view, const std::string& path) {
  std::erase_if(view, [&](const auto& entry) { return entry.first == path || entry.first.starts_with(path + "/"); });
}

TEST(StagedNames, EveryChangeFindsItsEntryAsTheVolumeComparesNames) {
  for (const bool ignores_case : {false, true}) {
    for (const Operation operation :
         {Operation::Save, Operation::Delete, Operation::Rename, Operation::Move, Operation::Copy, Operation::Import,
          Operation::NewFolder, Operation::RenameFolder}) {
      for (const Spelling spelling : {Spelling::Exact, Spelling::OtherForm, Spelling::OtherCase}) {
        for (const Prior prior :
             {Prior::None, Prior::Renamed, Prior::Deleted, Prior::ParentRenamed, Prior::ParentDeleted}) {
          SCOPED_TRACE(fmt::format("case-insensitive {}, operation {}, spelling {}, prior {}", ignores_case,
                                   static_cast<int>(operation), static_cast<int>(spelling), static_cast<int>(prior)));
          ImageBuilder builder;
          builder.volume("Data", {.names = ignores_case ? NameRules::kCaseInsensitive : NameRules::kCaseSensitive})
              .file("/docs/" + kFile, "volume")
              .file("/docs/" + kFolder + "/cv.txt", "cv");
          StagingArea staging(open_container(builder));
          View expected = {{"docs", {"<folder>"}},
                           {"docs/" + kFile, {"volume"}},
                           {"docs/" + kFolder, {"<folder>"}},
                           {"docs/" + kFolder + "/cv.txt", {"cv"}}};

          const std::string stored = acts_on_folder(operation) ? kFolder : kFile;
          // The prior change uses the stored spelling, so the spelling under test matters to the
          // main operation alone.
          switch (prior) {
            case Prior::None: break;
            case Prior::Renamed:
              must(staging->rename(staging.volume, "/docs/" + stored, "gone"));
              rename_in(expected, "docs/" + stored, "docs/gone");
              break;
            case Prior::Deleted:
              must(staging->remove(staging.volume, "/docs/" + stored));
              remove_from(expected, "docs/" + stored);
              break;
            case Prior::ParentRenamed:
              must(staging->rename(staging.volume, "/docs", "papers"));
              rename_in(expected, "docs", "papers");
              break;
            case Prior::ParentDeleted:
              must(staging->remove(staging.volume, "/docs"));
              remove_from(expected, "docs");
              break;
          }
          // Checks the starting point first, so a failure here belongs to the prior change and
          // ends the test before the operation runs.
          ASSERT_EQ(view_of(staging), expected);

          // The entry that the spelling names, or the new one that it would make.
          const std::string name = spelled(stored, spelling);
          const std::string path = "/docs/" + name;
          const bool parent_shown = prior != Prior::ParentRenamed && prior != Prior::ParentDeleted;
          // After any prior change the old name is free or its folder is gone, so nothing can be
          // found. Without one, OtherForm is found on both volumes, but CAFÉ.TXT just on the
          // case-insensitive one.
          const bool found = prior == Prior::None && (spelling != Spelling::OtherCase || ignores_case);
          // An entry that is found keeps its stored spelling, while a new one takes the spelling
          // it was asked for. Hence the two keys, at and fresh.
          const std::string at = "docs/" + stored;
          const std::string fresh = "docs/" + name;
          const std::string not_found = "Path not found in APFS volume: " + (parent_shown ? path : "/docs");

          // Starts as an error so that an operation which never assigned it could not pass for a
          // success.
          TextResult<MutationResult> result = fail(std::string("not run"));
          // Empty means that the change must succeed; otherwise it holds the exact error text.
          std::optional<std::string> refusal;
          TempFolder host;
          switch (operation) {
            case Operation::Save:
              // Saving creates what it does not find, so it is refused just when the folder is
              // gone, and the error then names /docs, not the file.
              result = staging->save_text(staging.volume, path, "saved");
              if (found)
                expected[at] = {"saved", true};
              else if (parent_shown)
                expected[fresh] = {"saved", true};
              else
                refusal = not_found;
              break;
            case Operation::Delete:
              result = staging->remove(staging.volume, path);
              if (found)
                remove_from(expected, at);
              else
                refusal = "Path not found in APFS volume: " + path;
              break;
            case Operation::Rename:
              result = staging->rename(staging.volume, path, "renamed.txt");
              if (found)
                rename_in(expected, at, "docs/renamed.txt");
              else
                refusal = "Path not found in APFS volume: " + path;
              break;
            case Operation::RenameFolder:
              // cv.txt moves along with its folder and becomes staged too.
              result = staging->rename(staging.volume, path, "renamed");
              if (found)
                rename_in(expected, at, "docs/renamed");
              else
                refusal = "Path not found in APFS volume: " + path;
              break;
            case Operation::Move:
            case Operation::Copy: {
              const bool moves = operation == Operation::Move;
              // The target in the root takes the stored name, not the spelling of the request. A
              // move marks the entry staged under its new path, while a copy leaves the original
              // as an unstaged volume entry.
              result = staging->transfer(staging.volume, std::vector{path}, "/", moves ? "move" : "copy");
              if (!found) {
                refusal = "Path not found in APFS volume: " + path;
              } else if (moves) {
                rename_in(expected, at, stored);
              } else {
                expected[stored] = {"volume", true};
              }
              break;
            }
            case Operation::Import:
              // Here the spelling comes from the host file's name. Where it matches an entry, the
              // import replaces that entry, which is why the consent is obtained first.
              write_text(host / name, "imported");
              result = [&] {
                const auto import = [&](const ReplaceConsent& consent) {
                  return staging->import(staging.volume, "/docs", std::vector{(host / name).string()}, consent);
                };
                return import(agreed_to(import));
              }();
              if (found)
                expected[at] = {"imported", true};
              else if (parent_shown)
                expected[fresh] = {"imported", true};
              else
                refusal = "Path not found in APFS volume: /docs";
              break;
            case Operation::NewFolder:
              // The one operation for which finding the entry is the failure. The message quotes
              // the requested spelling, not the stored one.
              result = staging->create_folder(staging.volume, "/docs", name);
              if (found)
                refusal = fmt::format("'{}' adında bir öğe zaten var.", name);
              else if (parent_shown)
                expected[fresh] = {"<folder>", true};
              else
                refusal = "Path not found in APFS volume: /docs";
              break;
          }
          if (refusal) {
            EXPECT_EQ(error_of(result), *refusal);
          } else {
            EXPECT_TRUE(result) << error_of(result);
          }
          EXPECT_EQ(view_of(staging), expected);

          // The spelling answers where the view shows an entry for it, and with the spelling that the entry has.
          const auto shown = std::ranges::find_if(expected, [&](const auto& entry) {
            const std::string& shown_path = entry.first;
            return shown_path.starts_with("docs/") && shown_path.find('/', 5) == std::string::npos &&
                   staging.volume.name_rule().same(shown_path.substr(5), name);
          });
          EXPECT_EQ(stat_of(staging, path),
                    shown == expected.end() ? "error: Path not found in APFS volume: " + path : "/" + shown->first);

          // A subfolder of its own keeps the output apart from an imported source file in the same
          // host folder. After a plain delete no entry is staged, so the expected tree is empty.
          const HostPath out = host / "applied";
          must(staging->apply(out, ProtectedPath()));
          EXPECT_EQ(tree_of(out), applied_for(expected));
        }
      }
    }
  }
}

}  // namespace
}  // namespace brackwen::test
