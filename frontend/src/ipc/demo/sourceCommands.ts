import type { CommandHandler } from "../fakeBridge";
import { containerOf, DEMO_PASSPHRASE, demoTree, diskScan, sampleVolumes } from "./samples";
import { join } from "./paths";
import type { DemoState } from "./state";

// The source: opening, closing, unlocking, and the tools that need none.
export function sourceCommands(state: DemoState): Record<string, CommandHandler> {
  return {
    get_app_info: () => ({
      version: "1.3.1",
      build: "131",
      capabilities: {
        os: "linux",
        arch: "x86_64",
        webdavSupported: true,
        nativeMountTool: "gio mount",
        fuseAvailable: false,
        winfspAvailable: false,
        apfsFuseAvailable: false,
        mountGuidance:
          "Start Virtual Drive and mount it with your file manager or gio mount — no kernel driver required.",
      },
    }),
    discover_disks: () => new Promise((resolve) => setTimeout(() => resolve(diskScan), 600)),
    open_apfs_source: ({ path }) => {
      const text = String(path);
      if (!/\.(dmg|img|raw|dd|bin|sparseimage|sparsebundle)$/i.test(text) && !text.startsWith("/dev/"))
        throw "No APFS container or partition found in source";
      state.tree = demoTree();
      state.bigFolderMade = false;
      state.changes = new Map();
      state.open = {
        sourcePath: text,
        sourceKind: text.endsWith(".sparsebundle")
          ? "sparsebundle"
          : text.endsWith(".dmg")
            ? "udif-dmg"
            : "raw",
        partitionMap: {
          scheme: "gpt",
          sectorSize: 512,
          diskGuid: "9A8B7C6D-5E4F-4321-8765-43210FEDCBA9",
          totalSizeBytes: 250_059_350_016,
          partitions: [
            {
              index: 0,
              name: "EFI System Partition",
              typeGuid: "C12A7328-F81F-11D2-BA4B-00A0C93EC93B",
              typeLabel: "EFI System",
              uniqueGuid: "11111111-2222-3333-4444-555555555555",
              startLba: 40,
              endLba: 409_639,
              offsetBytes: 20_480,
              sizeBytes: 209_715_200,
              isApfs: false,
            },
            {
              index: 1,
              name: "Macintosh HD",
              typeGuid: "7C3457EF-0000-11AA-AA11-00306543ECAC",
              typeLabel: "Apple APFS",
              uniqueGuid: "66666666-7777-8888-9999-000000000000",
              startLba: 409_640,
              endLba: 488_397_127,
              offsetBytes: 209_735_680,
              sizeBytes: 249_849_593_856,
              isApfs: true,
            },
          ],
        },
        selectedPartitionIndex: 1,
        container: containerOf(sampleVolumes()),
        checkpoints: [
          { blockPaddr: 1, xid: 9042, checksumValid: true, volumeCount: 3, isInUse: true, isNewest: true },
          { blockPaddr: 2, xid: 9041, checksumValid: true, volumeCount: 3, isInUse: false, isNewest: false },
          { blockPaddr: 3, xid: 9040, checksumValid: false, volumeCount: 3, isInUse: false, isNewest: false },
        ],
        warnings: [],
      };
      return state.open;
    },
    get_active_source: () => state.open,
    close_apfs_source: () => {
      state.open = null;
      state.drives.length = 0;
      state.driveTokens.clear();
      state.changes = new Map();
      return null;
    },
    unlock_apfs_volume: ({ volumeIndex, passphrase }) => {
      const current = state.need();
      const index = Number(volumeIndex);
      if (!current.container.volumes[index]) throw `Volume not found: index ${index}`;
      if (passphrase !== DEMO_PASSPHRASE)
        throw "Incorrect passphrase or unsupported APFS keybag encryption method.";
      const list = current.container.volumes.map((item) =>
        item.index === index ? { ...item, isUnlocked: true } : item,
      );
      state.open = { ...current, container: containerOf(list) };
      return state.open.container;
    },
    safe_eject_physical_disk: ({ devicePath }) => {
      const disk = diskScan.disks.find(
        (item) => item.devicePath === devicePath || item.identifier === devicePath,
      );
      if (disk?.isInternal)
        throw `Safety guard refused to eject internal system disk '${String(devicePath)}'.`;
      throw `Eject ${String(devicePath)} from your file manager first.`;
    },
    clone_apfs_image: ({ sourcePath, destPath, verifySha256 }) => ({
      sourcePath,
      destinationPath: destPath,
      bytesCopied: 250_059_350_016,
      sha256: verifySha256 ? "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae" : null,
    }),
    create_portable_access_kit: ({ destDir }) =>
      ["README-Brackwen.md", "Open-APFS-Windows.ps1", "open-apfs-linux.sh"].map((name) =>
        join(String(destDir), name),
      ),
  };
}
