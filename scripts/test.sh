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

# A failing test fails the run, unless it carries the label second-chance: then it runs once more, and the log names it.
run_tests() {
  local preset=$1 failed=() allowed=() name
  ctest --preset "$preset" --parallel "$(nproc)" && return
  mapfile -t failed < <(cut -d: -f2- "build/$preset/Testing/Temporary/LastTestsFailed.log")
  mapfile -t allowed < <(ctest --test-dir "build/$preset" -N -L '^second-chance$' | sed -n 's/^ *Test *#[0-9]*: //p')
  for name in "${failed[@]}"; do
    [[ " ${allowed[*]} " == *" $name "* ]] || return 1
  done
  step "Running again, as their label allows: ${failed[*]}"
  ctest --preset "$preset" --rerun-failed
}

for preset in "${@:-release}"; do
  build "$preset"
  step "Testing ($preset)"
  run_tests "$preset"
done

if (($# == 0)); then
  step "Testing the window"
  # Each test has its own limit; the whole step has one too, so that nothing can hold CI past it.
  timeout --kill-after=30 900 node --test --test-timeout=180000 tests/desktop/window/
fi
