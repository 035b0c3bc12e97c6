#!/usr/bin/env bash
# Checks the formatting and the lint of the C++ and of the scripts. With --fix, formats the C++ instead.

# shellcheck source=scripts/setup.sh
source "$(dirname "$0")/setup.sh"

ensure_packages "${LINT_PACKAGES[@]}"

sources() { git ls-files -z --cached --others --exclude-standard -- "$@"; }

if [[ ${1:-} == --fix ]]; then
  sources '*.cpp' '*.h' | xargs -0 clang-format -i
  exit
fi

step "Formatting"
sources '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

step "Layers"
# Every folder includes from one root, so only this keeps a folder from including a header of one below it.
layers=(brackwen-base brackwen-platform brackwen-block brackwen-core app/overlay app/host app/mounted app/webdav app/commands
  desktop)
for ((i = 0; i + 1 < ${#layers[@]}; i++)); do
  below=$(IFS='|' && echo "${layers[*]:i+1}")
  if git grep -nE "^#include \"($below)/" -- "${layers[i]}/"; then
    die "${layers[i]}/ includes a header of a folder below it"
  fi
done

step "Scripts"
shellcheck --external-sources scripts/*.sh .ci/run

step "clang-tidy"
[[ -f build/release/compile_commands.json ]] || die "build first, with scripts/test.sh"
sources '*.cpp' |
  xargs -0 -n 1 -P "$(nproc)" clang-tidy -p build/release --quiet --extra-arg=-Wno-unknown-warning-option 2>&1 |
  { grep -v 'warnings\? generated' || true; }
