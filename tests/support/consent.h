#pragma once

#include <utility>

#include "brackwen-platform/folder_writes.h"

namespace brackwen::test {

/// The page's round trip: what a dry run of `write` would replace, as the person agrees to it once shown it whole.
template <class Write>
ReplaceConsent agreed_to(const Write& write) {
  ReplacePlan plan;
  (void)write(ReplaceConsent{.kind = ReplaceConsent::Kind::Plan, .plan = &plan});
  return {.kind = ReplaceConsent::Kind::Agreed, .folder = std::move(plan.folder), .paths = std::move(plan.paths)};
}

}  // namespace brackwen::test
