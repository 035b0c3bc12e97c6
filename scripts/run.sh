#!/usr/bin/env bash
# Builds the page and the application, then starts the application, installing what is missing.

# shellcheck source=scripts/setup.sh
source "$(dirname "$0")/setup.sh"

ensure_packages "${BACKEND_PACKAGES[@]}" "${DESKTOP_PACKAGES[@]}"
ensure_page_modules
step "Building the page"
npm --prefix frontend run build
build release brackwen
exec build/release/bin/brackwen
