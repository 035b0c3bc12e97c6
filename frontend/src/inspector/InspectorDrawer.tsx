import {
  Download,
  ExternalLink,
  FileCode,
  FolderOpen,
  HardDrive,
  Info,
  LoaderCircle,
  PenLine,
  Trash,
  TriangleAlert,
} from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { formatBytes, formatDate } from "../i18n";
import { EntryIcon } from "../icons";
import { useUiStore } from "../store";
import { canEdit, toLf, type InspectorTab } from "./editorState";
import { HexTab } from "./HexTab";
import { MetaTab } from "./MetaTab";
import { PreviewTab } from "./PreviewTab";

export interface InspectorDrawerProps {
  onRequestRename?: () => void;
  onRequestDelete?: () => void;
}

interface DrawerView {
  tab: InspectorTab;
  verify: boolean;
  editing: boolean;
  buffer: string;
  lightbox: boolean;
  /** The selection and preview text that the editor state belongs to. */
  seenPath: string | null;
  seenText: string | null;
}

const INITIAL_VIEW: DrawerView = {
  tab: "content",
  verify: true,
  editing: false,
  buffer: "",
  lightbox: false,
  seenPath: null,
  seenText: null,
};

/** What the back end could not read of the entry, or shows without the volume vouching for it: said, not hidden. */
function EntryWarnings({ warnings }: { warnings: string[] }) {
  const shown = [...new Set(warnings)];
  if (shown.length === 0) return null;
  return (
    <div className="bw-banner" role="alert" style={{ justifyContent: "flex-start" }}>
      <TriangleAlert size={14} />
      <span style={{ minWidth: 0, overflowWrap: "anywhere" }}>
        {shown.map((warning) => (
          <span key={warning} style={{ display: "block" }}>
            {warning}
          </span>
        ))}
      </span>
    </div>
  );
}

export function InspectorDrawer({ onRequestRename, onRequestDelete }: InspectorDrawerProps) {
  const { t, i18n } = useTranslation();
  const entry = useUiStore((s) => s.selectedEntry);
  const stat = useUiStore((s) => s.selectedStat);
  const preview = useUiStore((s) => s.preview);
  const loading = useUiStore((s) => s.previewLoading);
  const live = useUiStore((s) => s.activeSnapshot === null);
  const nativeRw = useUiStore((s) => s.source?.sourceKind === "mounted-apfs");
  const autoEditPath = useUiStore((s) => s.autoEditPath);
  const [view, setView] = useState(INITIAL_VIEW);
  const [saving, setSaving] = useState(false);

  const path = entry?.path ?? null;
  const previewText = preview?.text ?? null;
  const editable = canEdit(preview, path, entry?.kind ?? null, live);
  const autoEditReady = autoEditPath !== null && autoEditPath === path && !loading && editable;

  // A new selection or a new text closes the editor and the zoom and reloads the buffer; a pending
  // auto-edit request is looked at afterwards, so it still opens the editor in the same update.
  let next = view;
  if (path !== null && (path !== view.seenPath || previewText !== view.seenText)) {
    const buffer = toLf(previewText ?? "");
    next = { ...next, editing: false, lightbox: false, buffer, seenPath: path, seenText: previewText };
  }
  if (autoEditReady && !next.editing)
    next = { ...next, tab: "content", buffer: toLf(previewText ?? ""), editing: true };
  if (next !== view) setView(next);

  const requestAutoEdit = useUiStore((s) => s.requestAutoEdit);
  useEffect(() => {
    if (autoEditReady && view.editing) requestAutoEdit(null);
  }, [autoEditReady, view.editing, requestAutoEdit]);

  if (!entry) {
    return (
      <aside className="bw-drawer">
        <div
          className="bw-drawer-body"
          style={{ alignItems: "center", justifyContent: "center", textAlign: "center" }}
        >
          <Info size={24} color="var(--fg-muted)" />
          <span className="bw-muted">{t("preview.selectHint")}</span>
        </div>
      </aside>
    );
  }

  const store = useUiStore.getState();
  const update = (patch: Partial<DrawerView>) => setView((old) => ({ ...old, ...patch }));
  const save = async () => {
    setSaving(true);
    const saved = await store.saveTextContent(entry.path, view.buffer);
    setSaving(false);
    if (saved) update({ editing: false });
  };

  const lang = i18n.language;
  const tabs: { id: InspectorTab; label: string; icon?: React.ReactNode }[] = [
    { id: "content", label: t("preview.tabContent") },
    { id: "hex", label: t("preview.tabHex"), icon: <FileCode size={12} /> },
    { id: "meta", label: t("preview.tabMeta"), icon: <HardDrive size={12} /> },
  ];

  return (
    <aside className="bw-drawer" aria-label={t("preview.title")}>
      <div className="bw-drawer-tabs" role="tablist">
        {tabs.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            aria-selected={view.tab === tab.id}
            className={view.tab === tab.id ? "bw-btn sm primary" : "bw-btn sm"}
            onClick={() => update({ tab: tab.id })}
          >
            {tab.icon}
            {tab.label}
          </button>
        ))}
      </div>
      <div className="bw-drawer-body">
        <div className="bw-inspector-head">
          <EntryIcon entry={entry} size={46} />
          <div className="bw-inspector-head-text">
            <strong style={{ fontSize: 14, overflowWrap: "break-word" }}>{entry.name}</strong>
            <span className="bw-mono bw-muted" style={{ fontSize: 11.5, overflowWrap: "anywhere" }}>
              {entry.path}
            </span>
            <span className="bw-muted" style={{ fontSize: 11.5 }}>
              {entry.kind === "directory" ? t("explorer.kindDirectory") : formatBytes(entry.sizeBytes, lang)}
              {entry.modifiedIso ? ` · ${formatDate(entry.modifiedIso, lang)}` : ""}
            </span>
          </div>
        </div>

        <EntryWarnings warnings={[...(stat?.warnings ?? []), ...(preview?.warnings ?? [])]} />

        <div style={{ display: "flex", flexWrap: "wrap", gap: 6, alignItems: "center" }}>
          <button
            type="button"
            className="bw-btn sm primary"
            onClick={() => void store.exportItem(entry.path, view.verify)}
          >
            <Download size={13} />
            {t("actions.export")}
          </button>
          {nativeRw && (
            <>
              <button
                type="button"
                className="bw-btn sm"
                onClick={() => void store.openInOs(entry.path, false)}
              >
                <ExternalLink size={12} />
                {t("finder.openInOs")}
              </button>
              <button
                type="button"
                className="bw-btn sm"
                title={t("finder.revealInOs")}
                aria-label={t("finder.revealInOs")}
                onClick={() => void store.openInOs(entry.path, true)}
              >
                <FolderOpen size={12} />
              </button>
            </>
          )}
          {editable && !view.editing && (
            <button
              type="button"
              className="bw-btn sm"
              onClick={() => update({ buffer: toLf(previewText ?? ""), tab: "content", editing: true })}
            >
              <PenLine size={12} />
              {t("finder.edit")}
            </button>
          )}
          {live && onRequestRename && (
            <button type="button" className="bw-btn sm" onClick={onRequestRename}>
              {t("finder.rename")}
            </button>
          )}
          {live && onRequestDelete && (
            <button type="button" className="bw-btn sm danger" onClick={onRequestDelete}>
              <Trash size={12} />
              {t("finder.delete")}
            </button>
          )}
          <label style={{ display: "flex", alignItems: "center", gap: 4, fontSize: 11.5 }}>
            <input
              type="checkbox"
              checked={view.verify}
              onChange={(event) => update({ verify: event.target.checked })}
            />
            {t("explorer.verifySha")}
          </label>
        </div>

        {loading && (
          <div className="bw-loading-state" style={{ padding: "14px 0" }}>
            <LoaderCircle size={18} className="bw-spin" color="var(--accent)" />
          </div>
        )}

        {view.tab === "content" && (
          <PreviewTab
            entry={entry}
            preview={preview}
            editing={view.editing}
            buffer={view.buffer}
            saving={saving}
            lightbox={view.lightbox}
            onBufferChange={(buffer) => update({ buffer })}
            onSave={() => void save()}
            onCancelEdit={() => update({ editing: false })}
            onLightbox={(lightbox) => update({ lightbox })}
          />
        )}
        {view.tab === "hex" && <HexTab preview={preview} />}
        {view.tab === "meta" && stat && <MetaTab stat={stat} />}
      </div>
    </aside>
  );
}
