#!/usr/bin/env bash
# Runs every fuzzer under AddressSanitizer and UBSan, starting from a corpus that the image builder writes.
#
#   scripts/fuzz.sh [SECONDS] [FUZZER...]   each fuzzer for SECONDS (600 by default); all of them when none is named
#   scripts/fuzz.sh --replay [FUZZER...]    each fuzzer once over its starting corpus and its saved cases, as CI does
#
# Fails when a fuzzer finds a fault. The input is written to fuzz/findings/; once mended, move it to
# fuzz/cases/<fuzzer>/ so that every build replays it.

# shellcheck source=scripts/setup.sh
source "$(dirname "$0")/setup.sh"

ensure_packages "${BACKEND_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

if [[ ${1:-} == --replay ]]; then
  limit=(-runs=0)
else
  limit=(-max_total_time="${1:-600}")
fi
shift || true
build fuzz
bin=build/fuzz/bin
corpus=build/fuzz/corpus
logs=build/fuzz/logs
"$bin/fuzz_seeds" "$corpus"

mapfile -t fuzzers < <(if (($# > 0)); then printf '%s\n' "$@"; else find "$bin" -name '*_fuzzer' -printf '%f\n' | sort; fi)
((${#fuzzers[@]} > 0)) || die "no fuzzer in $bin"
mkdir -p fuzz/findings "$logs"
faulty=()
for fuzzer in "${fuzzers[@]}"; do
  step "Fuzzing $fuzzer (${limit[*]})"
  mkdir -p "$corpus/$fuzzer"
  cases=()
  [[ -d fuzz/cases/$fuzzer ]] && cases=("fuzz/cases/$fuzzer")
  "$bin/$fuzzer" "$corpus/$fuzzer" "${cases[@]}" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -artifact_prefix="fuzz/findings/$fuzzer-" -print_final_stats=1 > "$logs/$fuzzer.log" 2>&1 || faulty+=("$fuzzer")
  grep -E '^(#[0-9]+.*(INITED|DONE|pulse)|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|Test unit written)' \
    "$logs/$fuzzer.log" || true
done
((${#faulty[@]} == 0)) || die "a fault was found by ${faulty[*]}: see $logs/ and fuzz/findings/"
