#!/usr/bin/env bash
# Builds and runs every test, installing what is missing.
#
#   scripts/test.sh              the page's checks, and the release build with its end-to-end test
#   scripts/test.sh PRESET...    the C++ tests of these presets only: release, asan, tsan, fuzz

# shellcheck source=scripts/setup.sh
source "$(dirname "$0")/setup.sh"

ensure_packages "${BACKEND_PACKAGES[@]}" "${DESKTOP_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

if (($# == 0)); then
  ensure_page_modules
  step "Checking the page"
  npm --prefix frontend run --silent check
  # The window embeds the page as it is built here.
  step "Building the page"
  npm --prefix frontend run --silent build
fi

for preset in "${@:-release}"; do
  build "$preset"
  step "Testing ($preset)"
  ctest --preset "$preset" --parallel "$(nproc)"
done

if (($# == 0)); then
  step "Testing the window"
  # Each test has its own limit; the whole step has one too, so that nothing can hold CI past it.
  timeout --kill-after=30 900 node --test --test-timeout=180000 tests/desktop/window/
fi
