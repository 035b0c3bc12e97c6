# shellcheck shell=bash
# Sourced by the other scripts: goes to the repository's root and installs what is missing.

set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# shellcheck disable=SC2034  # Each script picks the lists that it needs.
{
  BACKEND_PACKAGES=(
    ca-certificates cmake g++ ninja-build pkg-config
    libdeflate-dev libexpected-dev libfmt-dev libicu-dev libplist-dev libre2-dev libssl-dev nlohmann-json3-dev
    libgmock-dev libgtest-dev zlib1g-dev
  )
  DESKTOP_PACKAGES=(
    libbrotli-dev libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
    dbus fonts-dejavu-core gvfs gvfs-backends libglib2.0-bin librsvg2-common util-linux xdg-utils
  )
  TEST_PACKAGES=(cadaver curl procps rclone webkit2gtk-driver xauth xdotool xvfb)
  LINT_PACKAGES=(clang-format clang-tidy shellcheck)
  FUZZ_PACKAGES=(clang libclang-rt-dev)
}

NODE_VERSION=20.20.2

step() { printf '\n==> %s\n' "$*"; }

die() {
  printf 'error: %s\n' "$*" >&2
  exit 1
}

ensure_packages() {
  if ! command -v dpkg-query > /dev/null; then
    echo "This is not a Debian system; assuming that the equivalents of these packages are installed: $*" >&2
    return
  fi

  local package missing=() as_root=()
  for package in "$@"; do
    [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2> /dev/null) == installed ]] || missing+=("$package")
  done
  ((${#missing[@]} > 0)) || return 0

  local by_hand="As root, run: apt-get install ${missing[*]}"
  if ((EUID != 0)); then
    command -v sudo > /dev/null || die "packages are missing and there is no sudo. $by_hand"
    as_root=(sudo)
  fi
  step "Installing ${missing[*]}"
  local apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq -o DPkg::Lock::Timeout=300)
  "${apt[@]}" update || echo "Could not refresh every package list; going on with those at hand." >&2
  "${apt[@]}" install -y --no-install-recommends "${missing[@]}" > /dev/null || die "the installation failed. $by_hand"
}

node_is_recent() {
  node -e 'const [major, minor] = process.versions.node.split(".").map(Number);
           process.exit(major > 22 || (major === 22 && minor >= 12) || (major === 20 && minor >= 19) ? 0 : 1)' 2> /dev/null
}

# Vite needs a newer Node.js than Debian 12 has; npm can fetch one, which is kept in the build folder.
ensure_node() {
  command -v npm > /dev/null || ensure_packages npm
  export PATH="$PWD/build/node/node_modules/.bin:$PATH"
  # Debian's Node.js trusts the system's certificate authorities; the fetched one knows only its own
  # list, so without this it fails where the network's authority is installed only on the system.
  local system_authorities=/etc/ssl/certs/ca-certificates.crt
  [[ -n ${NODE_EXTRA_CA_CERTS:-} || ! -r $system_authorities ]] || export NODE_EXTRA_CA_CERTS=$system_authorities
  node_is_recent && return
  step "Fetching Node.js $NODE_VERSION"
  mkdir -p build/node
  npm install --prefix build/node --no-audit --no-fund --no-package-lock "node@$NODE_VERSION"
  hash -r
  node_is_recent || die "could not set up Node.js $NODE_VERSION"
}

ensure_page_modules() {
  ensure_node
  [[ frontend/node_modules/.package-lock.json -nt frontend/package-lock.json ]] && return
  step "Installing the page's modules"
  npm --prefix frontend ci --no-audit --no-fund
}

# build <preset> [<target>...]
build() {
  local preset=$1
  shift
  step "Building ($preset)"
  cmake --preset "$preset" --log-level=WARNING > /dev/null
  cmake --build --preset "$preset" ${1:+--target "$@"}
}
