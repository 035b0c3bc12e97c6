/*
 * Writes the access kit, which is a readme, two helper scripts and whatever release executables
 * can be found, into a folder. Inputs are opened first, then every target name is looked at, then
 * the replacements are settled against the caller's consent, and only then is the first kit file
 * written. A conflict that can be seen beforehand therefore stops the kit before it is half done.
 */
#include "app/host/access_kit.h"

#include <array>
#include <utility>

#include "brackwen-base/bytes.h"

#include "brackwen-platform/environment.h"
#include "brackwen-platform/file_system.h"
#include "brackwen-platform/folder_writes.h"

namespace brackwen {
namespace {

// Five folders are searched: the executable's own and its four nearest ancestors.
constexpr int kDistSearchDepth = 5;
// Octal: the owner may read, write and run the file, all others may read and run it.
constexpr uint32_t kScriptPermissions = 0755;

constexpr std::string_view kReadme = R"kit(# Brackwen Portable Access Kit (Windows · Linux · macOS)

This external drive contains an **Apple APFS** partition alongside this shared partition.

## Open on Windows (Zero Kernel Driver)
1. Run `Open-APFS-Windows.ps1` (or launch `Brackwen.exe` / `brackwen.exe`).
2. Or start the built-in localhost WebDAV Virtual Drive:
   ```powershell
   brackwen.exe serve \\.\PhysicalDrive1 --port 18443
   net use Z: http://127.0.0.1:18443
   ```

## Open on Linux (Zero Kernel Module)
1. Run `./open-apfs-linux.sh` (or launch `Brackwen` / `brackwen`).
2. Or mount read-only via GVfs WebDAV:
   ```bash
   brackwen serve /dev/sdb --port 18443
   gio mount dav://127.0.0.1:18443/
   ```

> All Brackwen reads are 100% read-only and Fletcher-64 checksum verified so your macOS APFS container stays completely safe.
)kit";

// The script looks beside itself for the names that `kExecutables` gives the copies, so a name
// changed there must be changed here too. With no program found it prints a hint instead of
// failing.
constexpr std::string_view kWindowsScript = R"kit(# Brackwen — Quick APFS Discovery & Virtual Drive Helper for Windows
Write-Host "=== Brackwen Windows Helper ===" -ForegroundColor Cyan
$GuiExe = Join-Path $PSScriptRoot "Brackwen.exe"
$CliExe = Join-Path $PSScriptRoot "brackwen-cli.exe"
if (Test-Path $GuiExe) {
    Write-Host "Launching Brackwen Desktop GUI..." -ForegroundColor Green
    Start-Process $GuiExe
} elseif (Test-Path $CliExe) {
    & $CliExe disks
    Write-Host "`nRun: .\brackwen-cli.exe serve \\.\PhysicalDriveN --port 18443" -ForegroundColor Green
    Write-Host "Then map drive: net use Z: http://127.0.0.1:18443" -ForegroundColor Green
} elseif (Get-Command brackwen -ErrorAction SilentlyContinue) {
    brackwen disks
    Write-Host "`nRun: brackwen serve \\.\PhysicalDriveN --port 18443" -ForegroundColor Green
    Write-Host "Then map drive: net use Z: http://127.0.0.1:18443" -ForegroundColor Green
} else {
    Write-Host "Place Brackwen.exe or brackwen-cli.exe next to this script or install Brackwen." -ForegroundColor Yellow
}
)kit";

// The text starts right after the parenthesis because "#!" must be the first two bytes of the
// script. The `kit` delimiter is needed as well: the script contains a closing parenthesis
// followed by a quote, which would end a raw string without one.
constexpr std::string_view kLinuxScript = R"kit(#!/usr/bin/env bash
set -euo pipefail
SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
echo "=== Brackwen Linux Helper ==="
BIN=""
if [ -x "$SCRIPT_DIR/brackwen-linux-x86_64" ]; then
  BIN="$SCRIPT_DIR/brackwen-linux-x86_64"
elif command -v brackwen >/dev/null 2>&1; then
  BIN="$(command -v brackwen)"
fi
if [ -n "$BIN" ]; then
  "$BIN" disks
  echo ""
  echo "Start Virtual Drive: $BIN serve /dev/sdX --port 18443"
  echo "Mount in Nautilus/Dolphin: gio mount dav://127.0.0.1:18443/"
else
  echo "Place 'brackwen-linux-x86_64' next to this script or install 'brackwen' in PATH."
fi
)kit";

constexpr std::array<KitFile, 3> kKitFiles{{
    {"README-Brackwen.md", kReadme},
    {"Open-APFS-Windows.ps1", kWindowsScript},
    {"open-apfs-linux.sh", kLinuxScript, /*runnable=*/true},
}};

// The path below the release folder, and the flat name that the copy gets in the kit.
struct Executable {
  std::string_view in_dist;
  std::string_view name;
};

constexpr std::array<Executable, 3> kExecutables{{
    {"windows/Brackwen.exe", "Brackwen.exe"},
    {"windows/brackwen-cli.exe", "brackwen-cli.exe"},
    {"linux/brackwen-linux-x86_64", "brackwen-linux-x86_64"},
}};

}  // namespace

// The span points into a constant with static storage, so it stays valid for the whole run.
std::span<const KitFile> access_kit_files() { return kKitFiles; }

std::optional<HostPath> find_dist_dir(const std::optional<std::string>& configured,
                                      const HostResult<HostPath>& executable) {
  // A configured value that is not valid UTF-8 or not an existing folder is passed over, and the
  // search goes on as if none were set.
  if (configured && is_valid_utf8(*configured) && is_folder(*configured)) return HostPath(*configured);
  if (!executable) return std::nullopt;
  HostPath folder = executable->parent_path();
  // For an executable in /a/b/c/d/e/f the folders f, e, d, c and b are tried in that order, and /a
  // is not reached. The nearest match wins.
  for (int searched = 0; searched < kDistSearchDepth; ++searched) {
    if (const HostPath candidate = folder / "dist-releases"; is_folder(candidate)) return candidate;
    if (!folder.has_relative_path()) break;  // The root has no ancestor.
    folder = folder.parent_path();
  }
  return std::nullopt;
}

std::optional<HostPath> find_dist_dir() {
  return find_dist_dir(environment_variable("BRACKWEN_DIST_DIR"), executable_path());
}

// Returns the paths written, or an empty list when the replacements were not settled and nothing
// was written. An error does not mean an untouched folder: files written before a failure stay
// there.
TextResult<std::vector<std::string>> write_portable_access_kit(const HostPath& destination,
                                                               const ReplaceConsent& consent,
                                                               const std::optional<HostPath>& dist_dir) {
  const OpenFolder folder = TRY(open_destination(destination));
  // A missing or unreadable executable leaves the kit without it, which its scripts explain to the user.
  std::vector<std::pair<std::string_view, ReadOnlyFile>> executables;
  // The files are opened before any name is looked at, so only executables that can be read take
  // part in the question of what is replaced. The same open files are copied from later.
  for (const Executable& executable : kExecutables) {
    if (!dist_dir) break;
    const HostPath source = *dist_dir / executable.in_dist;
    if (!is_file(source)) continue;
    if (auto input = ReadOnlyFile::open(source)) executables.emplace_back(executable.name, std::move(*input));
  }

  // The person's own file of a kit file's name is theirs, and is replaced only once they agree.
  Replaceable found;
  // A folder under a kit name ends the job, a taken name is noted for the agreement, and any other
  // state passes.
  const auto look = [&](std::string_view name) -> TextResult<void> {
    const TargetState state = TRY(target_state(folder, name));
    if (state == TargetState::Folder) return fail("'{}' is a folder there, and a file does not replace a folder", name);
    if (state == TargetState::Taken) found.add(std::string(name));
    return {};
  };
  // All names are gone through before `settle`, so that one agreement covers the whole kit.
  for (const KitFile& file : kKitFiles) TRY(look(file.name));
  for (const auto& [name, input] : executables) TRY(look(name));
  const auto settled = TRY(settle(std::move(found), folder, destination, consent));
  if (!settled) return std::vector<std::string>();

  std::vector<std::string> written;
  std::vector<std::string> kept;
  // Whether a write that failed kept what took the name: then the rest of the kit is still written.
  const auto kept_back = [&](std::string_view name, const auto& done) {
    // A name is kept back only when the write failed because a file exists and its replacement was
    // not agreed, as when one appears after the look above. With `Existing::Replace`, or with any
    // other error, the failure is left to the caller.
    if (done || !done.error().is(std::errc::file_exists) || settled->at(name) == Existing::Replace) return false;
    kept.emplace_back(name);
    return true;
  };
  for (const KitFile& file : kKitFiles) {
    // Made anew for each file, so that the permissions of a script do not carry over to the next
    // one.
    AtomicFileOptions options;
    if (file.runnable) options.permissions = kScriptPermissions;
    const auto done = write_file_into(folder, file.name, bytes_of(file.content), settled->at(file.name), options);
    // This has to come before `TRY`, which would end the whole kit on the same error.
    if (kept_back(file.name, done)) continue;
    TRY(done);
    written.push_back(display_text(destination / file.name));
  }
  for (const auto& [name, input] : executables) {
    const auto done = copy_file_into(input, folder, name, {.existing = settled->at(name)});
    if (kept_back(name, done)) continue;
    // One that was found and opened, and still could not be written (a full disk, say), is a kit that failed.
    TRY(done);
    written.push_back(display_text(destination / name));
  }
  // The other files are written by now, yet the result is an error, so that the names left alone
  // do not go unnoticed.
  if (!kept.empty()) return fail(settled->kept_failure("the kit was written", kept));
  return written;
}

}  // namespace brackwen
