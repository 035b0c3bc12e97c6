import { hasBackend, ipcApi } from "../../ipc";
import type { ExportSummary } from "../../types/backend";
import { attempt, attemptAskingToReplace, withBusy, type StoreContext } from "../context";
import type { ToolActions } from "../types";

const digestTail = (sha256: string | null, separator: string) =>
  sha256 ? ` · SHA-256${separator}${sha256.slice(0, 12)}…` : "";

export function toolActions(context: StoreContext): ToolActions {
  const { set, get } = context;

  async function pickFolder(): Promise<string | null> {
    const picked = await attempt(context, () => ipcApi.pickSparsebundleOrFolder());
    return picked.ok ? picked.value : null;
  }

  /** What was skipped must not pass unnoticed: the user may be about to wipe the disk. */
  function warnOfSkipped(warnings: string[]) {
    if (warnings.length > 0) get().pushToast("warning", `${warnings.length} warning(s): ${warnings[0]}`);
  }

  /** An export that left something out is partial, never a success. */
  function reportExport(written: string, warnings: string[]) {
    if (warnings.length === 0) {
      get().pushToast("success", written);
      return;
    }
    get().pushToast("warning", `Partial export: ${written}; ${warnings.length} warning(s): ${warnings[0]}`);
  }

  return {
    answerReplace: (replace) => context.replaceQuestion.settle(set, replace),

    async exportItem(path, verifySha256) {
      if (!hasBackend()) return;
      const destination = await pickFolder();
      if (destination === null) return;
      const { activeVolumeIndex, activeSnapshot } = get();
      await withBusy(context, path, async () => {
        const exported = await attemptAskingToReplace(
          context,
          ipcApi.exportPath(activeVolumeIndex, path, destination, verifySha256, activeSnapshot),
        );
        if (!exported.ok) return;
        const summary = exported.value;
        reportExport(
          `${summary.filesExported} file(s) → ${summary.destination}${digestTail(summary.sha256, ": ")}`,
          summary.warnings,
        );
      });
    },

    async exportMultipleItems(paths, verifySha256) {
      if (!hasBackend() || paths.length === 0) return;
      const destination = await pickFolder();
      if (destination === null) return;
      const { activeVolumeIndex, activeSnapshot } = get();
      await withBusy(context, `${paths.length} öğe dışa aktarılıyor...`, async () => {
        const summaries: ExportSummary[] = [];
        for (const path of paths) {
          // Each item is asked for on its own: a Replace names only the files that the user was shown.
          const exported = await attemptAskingToReplace(
            context,
            ipcApi.exportPath(activeVolumeIndex, path, destination, verifySha256, activeSnapshot),
          );
          if (!exported.ok) {
            warnOfSkipped(summaries.flatMap((summary) => summary.warnings));
            return;
          }
          summaries.push(exported.value);
        }
        const files = summaries.reduce((total, summary) => total + summary.filesExported, 0);
        reportExport(
          `${files} dosya → ${destination}`,
          summaries.flatMap((summary) => summary.warnings),
        );
      });
    },

    async cloneSourceToImg(sourcePath, verifySha256) {
      if (!hasBackend()) return;
      const picked = await attempt(context, () => ipcApi.pickSaveImagePath("apfs-backup.img"));
      if (!picked.ok || picked.value === null) return;
      const destPath = picked.value;
      await withBusy(context, destPath, async () => {
        const cloned = await attempt(context, () => ipcApi.cloneImage(sourcePath, destPath, verifySha256));
        if (cloned.ok) {
          const { destinationPath, sha256 } = cloned.value;
          get().pushToast("success", `Cloned → ${destinationPath}${digestTail(sha256, " ")}`);
        }
      });
    },

    async generatePortableKit() {
      if (!hasBackend()) return;
      const folder = await pickFolder();
      if (folder === null) return;
      // The kit's names are common ones, and the folder the user's: their own README is asked about too.
      const written = await attemptAskingToReplace(context, ipcApi.createPortableKit(folder));
      if (written.ok) {
        get().pushToast("success", `Portable Kit created (${written.value.length} files) in ${folder}`);
      }
    },
  };
}
