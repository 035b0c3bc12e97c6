import { hasBackend, ipcApi } from "../../ipc";
import type { FilePreview, MutationResult } from "../../types/backend";
import { attempt, attemptAskingToReplace, withBusy, type Outcome, type StoreContext } from "../context";
import { childPath } from "../paths";
import type { ChangeActions, UiState } from "../types";

const isNative = (result: MutationResult) => result.mode === "native-rw";

/** The loaded preview of `path` when it holds the whole file as text; an editor may save only that. */
export function wholeTextPreview(preview: FilePreview | null, path: string): FilePreview | null {
  if (!preview || preview.path !== path || preview.kind !== "text" || preview.text === null) return null;
  return preview.previewBytes >= preview.totalSize ? preview : null;
}

/** A text area hands back LF line ends; a file written with CRLF keeps them. */
export function withOriginalLineEnds(content: string, original: string): string {
  return original.includes("\r\n") ? content.replace(/\r?\n/g, "\r\n") : content;
}

/** As the volume compares names: in either Unicode form, and in any case where it ignores case. */
function nameTaken(state: UiState, name: string): boolean {
  const caseInsensitive =
    state.source?.container.volumes[state.activeVolumeIndex]?.isCaseInsensitive ?? false;
  const fold = (text: string) => {
    const decomposed = text.normalize("NFD");
    return caseInsensitive ? decomposed.toLowerCase() : decomposed;
  };
  return state.entries.some((entry) => fold(entry.name) === fold(name));
}

/** A name that a person types is one name: a "/" in it would put the entry in another folder. */
function refusesSlash(context: StoreContext, name: string): boolean {
  if (!name.includes("/")) return false;
  context.get().pushToast("error", `Geçersiz dosya/klasör adı: '${name}'`);
  return true;
}

/** The skipped entries, named: at most five, then how many more. */
function skippedText(warnings: string[]): string {
  const shown = warnings.slice(0, 5).join(", ");
  return warnings.length > 5 ? `${shown} ve ${warnings.length - 5} tane daha` : shown;
}

export function changeActions(context: StoreContext): ChangeActions {
  const { set, get } = context;

  /** Every answer that carries the staged changes updates them before anything else. */
  function staged(outcome: Outcome<MutationResult>) {
    if (outcome.ok && outcome.value.overlay) set({ overlay: outcome.value.overlay });
    return outcome;
  }

  async function change(work: () => Promise<MutationResult>) {
    return staged(await attempt(context, work));
  }

  /** After a change that may have been done in part, the folder is listed again if still shown. */
  async function relistIfShown(folder: string) {
    if (get().currentPath === folder) await get().navigateTo(folder, false);
  }

  async function reselect(path: string) {
    const entry = get().entries.find((item) => item.path === path);
    if (entry) await get().selectFileEntry(entry);
    return entry;
  }

  return {
    async pasteClipboard() {
      const { clipboard, activeVolumeIndex, currentPath: destination } = get();
      if (!clipboard || clipboard.paths.length === 0) return;
      await withBusy(context, `${clipboard.paths.length} öğe işleniyor...`, async () => {
        const moved = await change(() =>
          ipcApi.transferEntries(activeVolumeIndex, clipboard.paths, destination, clipboard.mode),
        );
        if (!moved.ok) return relistIfShown(destination);
        if (clipboard.mode === "move") set({ clipboard: null });
        await get().navigateTo(destination, false);
        const verb = clipboard.mode === "move" ? "taşındı" : "kopyalandı";
        get().pushToast("success", `${moved.value.count} öğe ${verb} → ${destination}`);
      });
    },

    async duplicateItems(paths) {
      if (paths.length === 0) return;
      const { activeVolumeIndex, currentPath } = get();
      const copied = await change(() =>
        ipcApi.transferEntries(activeVolumeIndex, paths, currentPath, "duplicate"),
      );
      if (!copied.ok) return relistIfShown(currentPath);
      await get().navigateTo(currentPath, false);
      get().pushToast("success", `${copied.value.count} öğe çoğaltıldı`);
    },

    async createFolder(name) {
      const { activeVolumeIndex, currentPath } = get();
      if (refusesSlash(context, name)) return false;
      const created = await change(() => ipcApi.createFolder(activeVolumeIndex, currentPath, name));
      if (!created.ok) return false;
      await get().navigateTo(currentPath, false);
      const { affectedPath } = created.value;
      get().pushToast(
        "success",
        isNative(created.value)
          ? `Klasör oluşturuldu: ${affectedPath}`
          : `Taslak (Overlay) klasör: ${affectedPath}`,
      );
      return true;
    },

    async createNewTextFile(name, content = "") {
      const state = get();
      const { activeVolumeIndex, currentPath } = state;
      if (refusesSlash(context, name)) return false;
      const path = childPath(currentPath, name);
      // A name that the listing shows is refused at once; any other the back end refuses in the step that writes.
      if (nameTaken(state, name)) {
        get().pushToast("error", `'${name}' adında bir öğe zaten var.`);
        return false;
      }
      const saved = await change(() =>
        ipcApi.saveTextFile(activeVolumeIndex, path, content, { createNew: true }),
      );
      if (!saved.ok) return false;
      await get().navigateTo(currentPath, false);
      const entry = get().entries.find((item) => item.path === saved.value.affectedPath);
      if (entry) {
        set({ autoEditPath: entry.path });
        await get().selectFileEntry(entry);
      }
      get().pushToast("success", `Dosya oluşturuldu: ${saved.value.affectedPath}`);
      return true;
    },

    async importHostPaths(hostPaths) {
      if (hostPaths.length === 0) return;
      const { activeVolumeIndex, currentPath: destination } = get();
      await withBusy(context, `${hostPaths.length} öğe kopyalanıyor...`, async () => {
        // Into a host folder, the user is asked before their files are replaced.
        const imported = staged(
          await attemptAskingToReplace(
            context,
            ipcApi.importFiles(activeVolumeIndex, destination, hostPaths),
          ),
        );
        if (!imported.ok) return relistIfShown(destination);
        await get().navigateTo(destination, true);
        const { count, warnings } = imported.value;
        const added = isNative(imported.value)
          ? `${count} öğe diske eklendi (${destination})`
          : `${count} öğe Güvenli Taslak Katmanına (Overlay) eklendi`;
        // What was left out must not pass unnoticed, and an import of nothing is no success.
        if (warnings.length === 0) get().pushToast("success", added);
        else get().pushToast("warning", `${added}; ${warnings.length} öğe atlandı: ${skippedText(warnings)}`);
      });
    },

    async pickAndImportFiles() {
      if (!hasBackend()) return;
      const picked = await attempt(context, () => ipcApi.pickFilesToUpload());
      if (picked.ok && picked.value.length > 0) await get().importHostPaths(picked.value);
    },

    async saveTextContent(path, content) {
      const { activeVolumeIndex, preview } = get();
      const whole = wholeTextPreview(preview, path);
      if (preview?.path === path && !whole) {
        // Saving a preview that holds only the file's beginning would cut the file short.
        get().pushToast("error", `Dosyanın yalnızca başı yüklendi; kısmi içerik kaydedilmez: ${path}`);
        return false;
      }
      const text = whole?.text ? withOriginalLineEnds(content, whole.text) : content;
      const saved = await change(() => ipcApi.saveTextFile(activeVolumeIndex, path, text));
      if (!saved.ok) return false;
      await get().navigateTo(get().currentPath, true);
      await reselect(path);
      get().pushToast(
        "success",
        isNative(saved.value) ? `Kaydedildi: ${path}` : `Taslak (Overlay) kaydedildi: ${path}`,
      );
      return true;
    },

    async renameItem(oldPath, newName) {
      const { activeVolumeIndex, currentPath } = get();
      if (refusesSlash(context, newName)) return false;
      const renamed = await change(() => ipcApi.renameEntry(activeVolumeIndex, oldPath, newName));
      if (!renamed.ok) return false;
      await get().navigateTo(currentPath, true);
      get().pushToast("success", `Ad değiştirildi → ${renamed.value.affectedPath}`);
      return true;
    },

    async deleteItem(path) {
      const { activeVolumeIndex, currentPath } = get();
      const deleted = await change(() => ipcApi.deleteEntry(activeVolumeIndex, path));
      if (!deleted.ok) return false;
      await get().navigateTo(currentPath, false);
      get().pushToast(
        "info",
        isNative(deleted.value) ? `Silindi: ${path}` : `Taslak görünümünden kaldırıldı: ${path}`,
      );
      return true;
    },

    async deleteMultipleItems(paths) {
      if (paths.length === 0) return false;
      const { activeVolumeIndex, currentPath } = get();
      return withBusy(context, `${paths.length} öğe siliniyor...`, async () => {
        let last: MutationResult | null = null;
        for (const path of paths) {
          const deleted = await change(() => ipcApi.deleteEntry(activeVolumeIndex, path));
          if (!deleted.ok) {
            if (last) await relistIfShown(currentPath);
            return false;
          }
          last = deleted.value;
        }
        await get().navigateTo(currentPath, false);
        const native = last !== null && isNative(last);
        get().pushToast(
          "info",
          native ? `${paths.length} öğe silindi` : `${paths.length} öğe taslaktan kaldırıldı`,
        );
        return true;
      });
    },

    async applyOverlayToFolder() {
      if (!hasBackend()) return false;
      const folder = await attempt(context, () => ipcApi.pickSparsebundleOrFolder());
      if (!folder.ok || folder.value === null) return false;
      const destination = folder.value;
      const applied = await attemptAskingToReplace(context, ipcApi.applyOverlayToDir(destination));
      if (!applied.ok) return false;
      get().pushToast("success", `${applied.value} taslak değişiklik → ${destination} konumuna uygulandı`);
      return true;
    },

    async discardOverlay() {
      const cleared = await attempt(context, () => ipcApi.clearOverlay());
      if (!cleared.ok) {
        // The changes may be forgotten even when their copies stayed on the disk: the back end knows which.
        const overlay = await attempt(context, () => ipcApi.getOverlaySummary());
        if (overlay.ok) set({ overlay: overlay.value });
        return;
      }
      set({ overlay: null });
      await get().navigateTo(get().currentPath, true);
      get().pushToast("info", "Taslak (Overlay) değişiklikleri temizlendi");
    },
  };
}
