#pragma once

#include <string>
#include <string_view>

// Which spellings name the same entry of a folder.

namespace brackwen {

/// How a volume compares the names of a folder's entries. A volume that hashes names takes either Unicode
/// normalisation form of a name as the same name, and also any letter case when it ignores case; one that does not
/// hash compares bytes. Text that is no UTF-8 is the same as itself alone, since its decoding would join distinct
/// names. A plain value, safe to share.
class NameRule {
 public:
  /// Bytes alone.
  NameRule() = default;
  NameRule(bool hashes_names, bool ignores_case) : hashes_names_(hashes_names), ignores_case_(ignores_case) {}

  /// A text that two names have in common exactly when the rule takes them for one name.
  std::string folded(std::string_view name) const;

  bool same(std::string_view a, std::string_view b) const { return a == b || folded(a) == folded(b); }

  /// Whether a folder's keys hold a hash of each name, and whether that hash ignores letter case.
  bool hashes_names() const { return hashes_names_; }
  bool ignores_case() const { return ignores_case_; }

 private:
  bool hashes_names_ = false;
  bool ignores_case_ = false;
};

}  // namespace brackwen
