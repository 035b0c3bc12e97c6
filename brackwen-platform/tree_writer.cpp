/*
 * Writes a source tree into a destination folder in two walks: the first only looks and collects
 * what stands in the way, the second writes. `write_tree` joins them, and a refusal or a consent
 * not given ends it between the two, before the writing walk starts. In that walk files go into a
 * batch and get their names at a commit, whose results come back through `count`, so the totals
 * lag behind the walk. The writing methods return nothing: they report through `outcome_`,
 * `failure_` and `stop_`, and the loop over the entries checks `stop_` before each one.
 */
#include "brackwen-platform/tree_writer.h"

#include <fmt/format.h>

#include <unordered_set>

#include "brackwen-base/unicode.h"

namespace brackwen {
namespace {

// Paths are relative to the destination, whose own path is empty: "" and "a" give "a", then "a"
// and "b" give "a/b".
std::string joined(const std::string& path, const std::string& name) {
  return path.empty() ? name : fmt::format("{}/{}", path, name);
}

std::string count_text(uint64_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

/// Names that the host refuses to store are a fault of the one entry, not of the destination.
bool refuses_the_name(const HostError& error) {
  return error.is(std::errc::invalid_argument) || error.is(std::errc::filename_too_long) ||
         error.is(std::errc::illegal_byte_sequence);
}

/// Whether a file that failed to take its name met something that took it meanwhile.
bool met_a_newcomer(const HostError& error) {
  return error.is(std::errc::file_exists) || error.is(std::errc::is_a_directory);
}

std::string destination_text(const HostError& error) {
  // Checking first and renaming then could replace what arrives in between, and a write must never replace unasked.
  if (error.is(std::errc::operation_not_supported)) {
    return "the destination's file system cannot give a file its name without the risk of replacing another there, "
           "so nothing is written to it";
  }
  return error.message();
}

/// One walk over the source: looking, or writing.
class Walk {
 public:
  // The batch's callback holds `this`, so a walk must stay where it was built. `replaceable` may
  // be null for `look` alone, as `write_file` reads through it.
  Walk(const OpenFolder& destination, const TreeOptions& options, const Replaceable* replaceable)
      : destination_(destination),
        options_(options),
        replaceable_(replaceable),
        batch_([this](const FileBatch::Entry& entry, const HostResult<void>& committed) { count(entry, committed); }) {}

  TreeResult<TreePlan> look(TreeSource& source) {
    std::unique_ptr<SourceFolder> top = TRY(open_top(source));
    TRY(look_folder(*top, &destination_, "", 0));
    return std::move(plan_);
  }

  TreeResult<TreeOutcome> write(TreeSource& source) {
    std::unique_ptr<SourceFolder> top = TRY(open_top(source));
    // A failure does not come back from here but is left in `failure_`. The commit has to precede
    // `finish_failure`, because it still raises the counts quoted in that text and may itself be
    // what fails.
    write_folder(*top, destination_, "", "", 0);
    // What has been read is kept, also when the write ends early.
    batch_.commit();
    finish_failure();
    if (failure_) return fail(std::move(*failure_));
    return std::move(outcome_);
  }

 private:
  // Each walk asks for the top anew, so a source given to `write_tree` has to answer `top` twice.
  static TreeResult<std::unique_ptr<SourceFolder>> open_top(TreeSource& source) {
    auto top = source.top();
    if (!top) return fail(TreeFailure(TreeFailure::Kind::Source, top.error().message));
    return std::move(*top);
  }

  // `level` is that of the folder's entries: 0 for those at the top.
  TreeResult<void> look_folder(SourceFolder& from, const OpenFolder* to, const std::string& path, size_t level) {
    // Collects obstacles in `plan_` rather than stopping at the first, so that a refusal can list
    // them together. A null `to` means that the folder does not exist at the destination yet:
    // everything below it counts as missing, and only depth and source errors can still matter.
    auto listing = from.list();
    if (!listing) {
      if (level == 0 || listing.error().ends_write) {
        return fail(TreeFailure(TreeFailure::Kind::Source, listing.error().message));
      }
      return {};  // The write meets it again, and says so.
    }
    for (SourceEntry& entry : listing->entries) {
      if (entry.kind == SourceEntry::Kind::Link) continue;
      (void)from.settle_name(entry, options_.destination / joined(path, entry.name));
      // Built after `settle_name`, which may have given the entry another name; the checks that
      // follow must be about the name that will be written.
      const std::string child = joined(path, entry.name);
      TargetState state = TargetState::Missing;
      if (to != nullptr) {
        const auto found = target_state(*to, entry.name);
        if (!found) return fail(destination_failure(child, found.error()));
        state = *found;
      }
      // Below a folder that is missing, nothing is there, the protected entry included.
      if (state != TargetState::Missing && options_.protect.covers(options_.destination / child)) {
        return fail(TreeFailure(TreeFailure::Kind::Protected, display_text(options_.destination / child)));
      }
      if (entry.kind == SourceEntry::Kind::File) {
        // A folder in a file's place leads to a refusal, while a taken name only goes to
        // `existing`, for which consent can be asked.
        if (state == TargetState::Folder) plan_.folders_in_the_way.push_back(child);
        if (state == TargetState::Taken) plan_.existing.add(child);
        continue;
      }
      if (state == TargetState::Taken) {
        plan_.files_in_the_way.push_back(child);
        continue;
      }
      // A folder at level `kMaxWrittenDepth` itself is still entered; a folder found inside it is
      // not. Only the first one too deep is kept, as one is enough to refuse the tree.
      if (level > kMaxWrittenDepth) {
        if (!plan_.too_deep) plan_.too_deep = child;
        continue;
      }
      auto inner = from.folder(entry);
      if (!inner) {
        if (inner.error().ends_write) return fail(TreeFailure(TreeFailure::Kind::Source, inner.error().message));
        // Passed over without a word here: `write_subfolder` tries to open the folder again and
        // records the omission.
        continue;
      }
      // Lives until the recursive call returns, since that call gets only a pointer to it.
      std::optional<OpenFolder> target;
      if (state == TargetState::Folder) {
        auto opened = to->folder(entry.name);
        if (!opened) return fail(destination_failure(child, opened.error()));
        target = std::move(*opened);
      }
      TRY(look_folder(**inner, target ? &*target : nullptr, child, level + 1));
    }
    return {};
  }

  // `path` is where the folder goes below the destination, `shown` how the source names it in
  // reports. A folder that cannot be listed ends the write at the top, but deeper down it is one
  // omission, and the folder already made for it stays.
  void write_folder(SourceFolder& from, const OpenFolder& to, const std::string& path, const std::string& shown,
                    size_t level) {
    auto listing = from.list();
    if (!listing) {
      if (level == 0 || listing.error().ends_write) return end_by_source(listing.error());
      return omit({path, shown, listing.error().message, /*is_folder=*/true});
    }
    for (std::string& warning : listing->warnings) outcome_.warnings.push_back(std::move(warning));
    // On a host that ignores case, whether a name is taken by an earlier one is known once that one has its name.
    std::unordered_set<std::string> lowered;
    for (SourceEntry& entry : listing->entries) {
      if (stopped()) return;
      if (entry.kind == SourceEntry::Kind::Link) {
        skip_link(from, entry, joined(path, entry.name));
        continue;
      }
      // With "Readme" still waiting in the batch, "README" lowers to the same "readme", the
      // insertion fails and the commit gives "Readme" its name before the new entry is settled and
      // written.
      if (!lowered.insert(to_lower(entry.name)).second) batch_.commit();
      if (auto renamed = from.settle_name(entry, options_.destination / joined(path, entry.name))) {
        outcome_.warnings.push_back(std::move(*renamed));
        // The new name counts too: a later entry that equals it must also cause a commit first.
        lowered.insert(to_lower(entry.name));
      }
      const std::string child = joined(path, entry.name);
      batch_.prepare(entry.name);
      if (entry.kind == SourceEntry::Kind::File) {
        write_file(from, entry, to, child, level);
      } else {
        write_subfolder(from, entry, to, child, level);
      }
    }
  }

  void write_file(SourceFolder& from, const SourceEntry& entry, const OpenFolder& to, const std::string& path,
                  size_t level) {
    // The content goes into a file that has no final name yet; the batch gives it one later. Until
    // `batch_.add`, each return leaves the entry out of the batch and out of `added_`.
    auto file = AtomicFile::create_in(to, entry.name, {.permissions = entry.permissions});
    if (!file) return fail_to_write(entry, path, file.error(), /*is_folder=*/false);
    const bool with_digest = options_.with_digest && level == 0;
    auto copied = from.copy(entry, *file, with_digest);
    if (!copied) {
      // A failed copy can be the fault of either side. The file is asked first: if it holds a
      // failure of its own, the destination is to blame and the write ends, whereas an unreadable
      // source entry may be just an omission.
      if (const auto& failed = file->failure()) return end_by_destination(path, *failed);
      if (copied.error().ends_write) return end_by_source(copied.error());
      return omit({path, entry.shown, copied.error().message, /*is_folder=*/false});
    }
    // Times are kept where the host lets us: one that refuses them has lost nothing of the content.
    if (entry.times) (void)file->set_times(*entry.times);
    // Counts files handed to the batch, not files that have their names; `write_subfolder` relies
    // on it, as `outcome_.files` may not have moved yet.
    ++added_;
    // The digest is the answer's only once the file has its name.
    if (with_digest) digested_ = {path, std::move(copied->sha256)};
    // What stood at this path when consent was settled travels with the file to the commit.
    const Existing existing = replaceable_->at(path);
    batch_.add(std::move(*file), {entry.shown, path, copied->bytes_copied, existing});
  }

  void write_subfolder(SourceFolder& from, const SourceEntry& entry, const OpenFolder& to, const std::string& path,
                       size_t level) {
    // The look-ahead refused a tree this deep; a host folder may have grown deeper since.
    if (level > kMaxWrittenDepth) {
      return omit({path, entry.shown, fmt::format("it lies more than {} levels of folders deep", kMaxWrittenDepth),
                   /*is_folder=*/true});
    }
    auto inner = from.folder(entry);
    if (!inner) {
      if (inner.error().ends_write) return end_by_source(inner.error());
      return omit({path, entry.shown, inner.error().message, /*is_folder=*/true});
    }
    // Never through a link that stands at the target's place: that could lead anywhere.
    auto made = to.make_or_reuse_folder(entry.name);
    // Something other than a folder took the name after the look-ahead. It is kept, and nothing
    // below this folder is written.
    if (!made && made.error().is(std::errc::file_exists)) {
      outcome_.kept.push_back(path);
      return;
    }
    if (!made) return fail_to_write(entry, path, made.error(), /*is_folder=*/true);
    // Folders that were already there and are reused count as well.
    ++outcome_.folders;
    if (level == 0) {
      if (const auto checked = (*inner)->check_target(*made); !checked) return end_by_source(checked.error());
    }
    const uint64_t added_before = added_;
    write_folder(**inner, *made, path, entry.shown, level + 1);
    // The files that arrive in it change its times, so they are set once it holds all of them.
    if (entry.times) batch_.keep_times(to, entry.name, *entry.times);
    // If `added_` is 7 before and after, no file at any depth below this folder reached the batch,
    // and it counts as empty, even if it held links, subfolders or omitted files.
    if (level == 0 && added_ == added_before) ++outcome_.empty_top_folders;
  }

  // The three choices differ in what is left behind: `Skip` leaves no trace, `Omit` records an
  // omission and so can stop the write, and `Warn` counts the link and adds a warning.
  void skip_link(SourceFolder& from, const SourceEntry& entry, const std::string& path) {
    switch (options_.links) {
      case Links::Skip: return;
      case Links::Omit: return omit({path, entry.shown, "a symbolic link is not copied", /*is_folder=*/false});
      case Links::Warn:
        ++outcome_.links;
        outcome_.warnings.push_back(link_skipped_text(entry.shown, from.link_target(entry)));
        return;
    }
  }

  // Called by the batch with the result for an entry, possibly long after `write_file` returned,
  // and also during the last commit of a write that has already stopped. A name taken meanwhile
  // costs only that file; another error ends the write.
  void count(const FileBatch::Entry& entry, const HostResult<void>& committed) {
    if (committed) {
      ++outcome_.files;
      outcome_.bytes += entry.size;
      // Compared by path because other files of the batch are reported here too.
      if (digested_ && digested_->first == entry.path) outcome_.sha256 = std::move(digested_->second);
    } else if (met_a_newcomer(committed.error())) {
      outcome_.kept.push_back(entry.path);
    } else {
      end_by_destination(entry.path, committed.error());
    }
  }

  void fail_to_write(const SourceEntry& entry, const std::string& path, const HostError& error, bool is_folder) {
    if (refuses_the_name(error)) return omit({path, entry.shown, error.message(), is_folder});
    end_by_destination(path, error);
  }

  void omit(Omission omission) {
    outcome_.omissions.push_back(std::move(omission));
    // Sets `stop_` without `failure_`, so `write` still returns an outcome, with the omission in
    // it, rather than an error.
    if (options_.stop_at_omission) stop_ = true;
  }

  void end_by_source(const SourceError& error) {
    // The first failure is the one reported; later ones, such as those met in the final commit, do
    // not replace it.
    if (!failure_) failure_.emplace(TreeFailure::Kind::Source, error.message);
    stop_ = true;
  }

  void end_by_destination(const std::string& path, const HostError& error) {
    if (!failure_) {
      // Said once the files that were waiting have their names, so that the count is what the host holds.
      destination_error_.emplace(path, error);
      // The empty text is a placeholder that marks the failure as taken; `finish_failure` replaces
      // it.
      failure_.emplace(TreeFailure::Kind::Destination, "");
    }
    stop_ = true;
  }

  TreeFailure destination_failure(const std::string& path, const HostError& error) const {
    return {TreeFailure::Kind::Destination,
            fmt::format("'{}' could not be looked at in '{}': {}; nothing was written", path,
                        display_text(options_.destination), destination_text(error))};
  }

  bool stopped() const { return stop_; }

  /// The text of a destination failure, once the counts are final.
  void finish_failure() {
    // Does nothing after a source failure, whose text was complete from the start.
    if (!destination_error_ || !failure_) return;
    const auto& [path, error] = *destination_error_;
    failure_.emplace(
        TreeFailure::Kind::Destination,
        fmt::format("'{}' could not be written in '{}': {}. Written before the write stopped: {} ({}) "
                    "and {}",
                    path, display_text(options_.destination), destination_text(error),
                    count_text(outcome_.files, "file", "files"), count_text(outcome_.bytes, "byte", "bytes"),
                    count_text(outcome_.folders, "folder", "folders")));
  }

  // Held by reference, like the options: both must outlive the walk.
  const OpenFolder& destination_;
  const TreeOptions& options_;
  const Replaceable* replaceable_;
  TreePlan plan_;
  TreeOutcome outcome_;
  std::optional<TreeFailure> failure_;
  std::optional<std::pair<std::string, HostError>> destination_error_;
  uint64_t added_ = 0;
  bool stop_ = false;
  std::optional<std::pair<std::string, std::optional<std::string>>> digested_;  ///< By the path it is for.
  // Declared last, so it is destroyed before the members that its callback uses.
  FileBatch batch_;
};

}  // namespace

// Reports one kind of obstacle at a time: depth, then folders in the way, then files. Files that
// could be replaced are no reason to refuse here; `write_tree` passes them to `settle`. Two
// folders give "2 folders stand where files go, and a folder is never replaced", followed by their
// paths.
std::optional<std::string> TreePlan::refusal() const {
  if (too_deep) {
    return fmt::format("'{}' lies more than {} levels of folders deep, and nothing was written: copy it on its own",
                       *too_deep, kMaxWrittenDepth);
  }
  if (!folders_in_the_way.empty()) {
    const bool one = folders_in_the_way.size() == 1;
    return fmt::format("{} where {} {}, and a folder is never replaced: {}",
                       count_text(folders_in_the_way.size(), "folder stands", "folders stand"),
                       one ? "a file" : "files", one ? "goes" : "go", list_paths(folders_in_the_way));
  }
  if (!files_in_the_way.empty()) {
    const bool one = files_in_the_way.size() == 1;
    return fmt::format("{} where {} {}, and {} not replaced by a folder: {}",
                       count_text(files_in_the_way.size(), "file stands", "files stand"), one ? "a folder" : "folders",
                       one ? "goes" : "go", one ? "is" : "are", list_paths(files_in_the_way));
  }
  return std::nullopt;
}

TreeResult<TreePlan> TreeWriter::look(TreeSource& source) const {
  return Walk(destination_, options_, nullptr).look(source);
}

TreeResult<TreeOutcome> TreeWriter::write(TreeSource& source, const Replaceable& replaceable) const {
  return Walk(destination_, options_, &replaceable).write(source);
}

TreeResult<TreeOutcome> write_tree(const OpenFolder& destination, TreeSource& source, const TreeOptions& options,
                                   const ReplaceConsent& consent) {
  const TreeWriter writer(destination, options);
  TreePlan plan = TRY(writer.look(source));
  // Checked before consent is sought, so nobody is asked about a write that cannot happen.
  if (auto refusal = plan.refusal()) return fail(TreeFailure(TreeFailure::Kind::Refused, std::move(*refusal)));
  auto settled = settle(std::move(plan.existing), destination, options.destination, consent);
  if (!settled) return fail(TreeFailure(TreeFailure::Kind::Refused, std::move(settled.error())));
  // Three answers are possible: an error is a refusal, an empty value ends in success with an
  // empty outcome and nothing written, and a value holds what may be replaced.
  if (!*settled) return TreeOutcome{};
  TreeOutcome outcome = TRY(writer.write(source, **settled));
  // Moved only now, because the walk reads the consented entries through a pointer while it
  // writes.
  outcome.allowed = std::move(**settled);
  return outcome;
}

std::string link_skipped_text(std::string_view name, std::string_view target) {
  return fmt::format("Symlink '{}' -> '{}' skipped for cross-platform safety", name, target);
}

}  // namespace brackwen
