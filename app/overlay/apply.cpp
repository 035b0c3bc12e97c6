#include <map>
#include <memory>

#include "app/overlay/overlay.h"
#include "app/overlay/overlay_state.h"
#include "brackwen-core/apfs_error.h"
#include "brackwen-platform/tree_writer.h"

namespace brackwen {
namespace {

/// The staged folders and files as one tree, their names as staged: plain names only, so that no target leaves the
/// destination.
class StagedTree final : public TreeSource {
 public:
  struct Node {
    std::map<std::string, Node> children;
    const HostPath* copy = nullptr;  ///< A file's staged copy; none for a folder.
  };

  void add_folder(std::string_view volume_path) { (void)node(volume_path); }
  void add_file(std::string_view volume_path, const HostPath& copy) { node(volume_path).copy = &copy; }

  SourceResult<std::unique_ptr<SourceFolder>> top() override { return std::make_unique<Folder>(root_); }

 private:
  class Folder final : public SourceFolder {
   public:
    explicit Folder(const Node& node) : node_(node) {}

    SourceResult<Listing> list() override {
      Listing listing;
      children_.clear();
      for (const auto& [name, child] : node_.children) {
        listing.entries.push_back({.kind = child.copy != nullptr ? SourceEntry::Kind::File : SourceEntry::Kind::Folder,
                                   .name = name,
                                   .shown = name,
                                   .index = children_.size()});
        children_.push_back(&child);
      }
      return listing;
    }

    SourceResult<std::unique_ptr<SourceFolder>> folder(const SourceEntry& entry) override {
      return std::make_unique<Folder>(*children_[entry.index]);
    }

    // The staged copy's permission bits keep it private; the applied file is the user's, with the host's default.
    SourceResult<CopyOutcome> copy(const SourceEntry& entry, AtomicFile& file, bool with_digest) override {
      const auto staged = ReadOnlyFile::open(*children_[entry.index]->copy);
      if (!staged) return fail(SourceError{staged.error().message()});
      auto copied = copy_file_content(*staged, file, with_digest);
      if (!copied) return fail(SourceError{copied.error().message()});
      return std::move(*copied);
    }

   private:
    const Node& node_;
    std::vector<const Node*> children_;
  };

  Node& node(std::string_view volume_path) {
    Node* node = &root_;
    for (const HostPath& name : HostPath(volume_path.substr(1))) node = &node->children[name.native()];
    return *node;
  }

  Node root_;
};

}  // namespace

TextResult<uint64_t> Overlay::apply(const HostPath& dest_dir, const ProtectedPath& image,
                                    const ReplaceConsent& consent) const {
  const Hold hold(*this, Hold::Copy);
  // What the image would become if it were written to: the same text as an export that would.
  if (image.covers(dest_dir)) return fail(ApfsError::unsafe_path(display_text(dest_dir)).message());
  StagedTree tree;
  for (const std::string& folder : state_->new_folders) tree.add_folder(folder);
  for (const auto& [path, staged] : state_->staged_files) tree.add_file(path, staged.host_path);

  const OpenFolder destination = TRY(open_destination(dest_dir));
  const TreeOptions how{.destination = dest_dir, .protect = image, .stop_at_omission = true};
  auto written = write_tree(destination, tree, how, consent);
  if (!written && written.error().kind() == TreeFailure::Kind::Protected) {
    // The same text as an export that would write onto the image.
    return fail(ApfsError::unsafe_path(written.error().message()).message());
  }
  const TreeOutcome applied = TRY(std::move(written));
  if (!applied.omissions.empty()) return fail(applied.omissions.front().reason);
  if (!applied.kept.empty()) return fail(applied.allowed.kept_failure("the changes were applied", applied.kept));
  return applied.files + state_->new_folders.size();
}

}  // namespace brackwen
