#!/usr/bin/env bash
# Runs every fuzzer under AddressSanitizer and UBSan, starting from a corpus that the image builder writes.
#
#   scripts/fuzz.sh [SECONDS] [FUZZER...]   each fuzzer for SECONDS (600 by default); all of them when none is named
#
# A finding is written to fuzz/findings/; once mended, move it to fuzz/cases/<fuzzer>/ so that it is replayed by ctest.

# shellcheck source=scripts/setup.sh
source "$(dirname "$0")/setup.sh"

ensure_packages "${BACKEND_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

seconds=${1:-600}
shift || true
build fuzz
bin=build/fuzz/bin
corpus=build/fuzz/corpus
"$bin/fuzz_seeds" "$corpus"

mapfile -t fuzzers < <(if (($# > 0)); then printf '%s\n' "$@"; else find "$bin" -name '*_fuzzer' -printf '%f\n' | sort; fi)
mkdir -p fuzz/findings
for fuzzer in "${fuzzers[@]}"; do
  step "Fuzzing $fuzzer for $seconds s"
  mkdir -p "$corpus/$fuzzer"
  cases=()
  [[ -d fuzz/cases/$fuzzer ]] && cases=("fuzz/cases/$fuzzer")
  "$bin/$fuzzer" "$corpus/$fuzzer" "${cases[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=1024 -artifact_prefix="fuzz/findings/$fuzzer-" -print_final_stats=1 2>&1 |
    grep -E '^(#[0-9]+.*(DONE|pulse)|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' || true
done
