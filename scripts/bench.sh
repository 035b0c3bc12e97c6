#!/usr/bin/env bash
# Measures the commands on large built images beside baselines taken in the same run, and prints a table.
#
#   scripts/bench.sh [--keep DIR] [--runs N]   with --keep, the images stay in DIR and are reused by the next run
#
# A benchmark, not a test: it takes many minutes and several GiB of disk, and what it prints is for reading.

# shellcheck source=scripts/setup.sh
source "$(dirname "$0")/setup.sh"

# The release configuration includes the window, whose libraries its configure step looks for.
ensure_packages "${BACKEND_PACKAGES[@]}" "${DESKTOP_PACKAGES[@]}"
build release brackwen-bench
build/release/bin/brackwen-bench "$@"
