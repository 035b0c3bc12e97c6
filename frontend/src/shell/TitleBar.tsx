import { FolderArchive, HardDrive, RefreshCw, Settings, ShieldCheck, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { BrandLogo } from "../icons";
import { HOST_EVENTS, hasBackend, listenHostEvent } from "../ipc";
import { useUiStore } from "../store";
import { CloseGuardDialog } from "./CloseGuardDialog";

function ModePill() {
  const { t } = useTranslation();
  const nativeRw = useUiStore((s) => s.source?.sourceKind === "mounted-apfs");
  const overlayActive = useUiStore((s) => s.overlay?.active === true);
  let text = t("app.readOnlyShield");
  let tone = "success";
  if (nativeRw) text = t("finder.modeNativeRw");
  else if (overlayActive) {
    text = t("finder.modeSafeOverlay");
    tone = "warning";
  }
  return (
    <span className={`bw-pill ${tone}`}>
      <ShieldCheck size={13} />
      {text}
    </span>
  );
}

export function TitleBar() {
  const { t } = useTranslation();
  const [guardOpen, setGuardOpen] = useState(false);
  const [quitGuardOpen, setQuitGuardOpen] = useState(false);
  const sourceOpen = useUiStore((s) => s.source !== null);
  const version = useUiStore((s) => s.appInfo?.version);
  const overlayActive = useUiStore((s) => s.overlay?.active === true);
  const changes = useUiStore((s) => s.overlay?.changeCount ?? 0);
  const drives = useUiStore((s) => s.webdavDrives.length);
  const disksLoading = useUiStore((s) => s.disksLoading);
  const pendingOpen = useUiStore((s) => s.pendingOpen);
  const actions = useUiStore.getState();

  // The window asks only while it holds work to keep: staged changes or a running drive.
  useEffect(() => {
    if (!hasBackend()) return;
    let unsubscribe: (() => void) | null = null;
    let disposed = false;
    void listenHostEvent(HOST_EVENTS.closeRequested, () => setQuitGuardOpen(true)).then((stop) => {
      if (disposed) stop();
      else unsubscribe = stop;
    });
    return () => {
      disposed = true;
      unsubscribe?.();
    };
  }, []);

  const onCloseSource = () => {
    if (overlayActive || drives > 0) setGuardOpen(true);
    else void actions.closeSource();
  };

  return (
    <header className="bw-titlebar">
      <div className="bw-brand">
        <BrandLogo size={25} />
        <span>{t("app.name")}</span>
        <ModePill />
        {version !== undefined && <span className="bw-pill">v{version}</span>}
      </div>
      <div className="bw-titlebar-actions">
        <button type="button" className="bw-btn primary" onClick={() => void actions.openImageDialog()}>
          <HardDrive size={14} />
          {t("actions.openImage")}
        </button>
        <button
          type="button"
          className="bw-btn"
          title={t("actions.openBundle")}
          aria-label={t("actions.openBundle")}
          onClick={() => void actions.openBundleDialog()}
        >
          <FolderArchive size={14} />
          <span className="bw-btn-label">{t("actions.openBundle")}</span>
        </button>
        <button
          type="button"
          className="bw-btn icon"
          title={t("actions.refreshDisks")}
          aria-label={t("actions.refreshDisks")}
          disabled={disksLoading}
          onClick={() => void actions.refreshDisks(true)}
        >
          <RefreshCw size={14} className={disksLoading ? "bw-spin" : undefined} />
        </button>
        {sourceOpen && (
          <button
            type="button"
            className="bw-btn"
            title={t("actions.closeSource")}
            aria-label={t("actions.closeSource")}
            onClick={onCloseSource}
          >
            <X size={14} />
            <span className="bw-btn-label">{t("actions.closeSource")}</span>
          </button>
        )}
        <button
          type="button"
          className="bw-btn icon"
          title={t("actions.settings")}
          aria-label={t("actions.settings")}
          onClick={() => actions.setSettingsOpen(true)}
        >
          <Settings size={15} />
        </button>
      </div>

      <CloseGuardDialog
        open={guardOpen}
        changes={changes}
        drives={drives}
        canApply={overlayActive}
        confirmLabel={t("actions.closeSource")}
        onCancel={() => setGuardOpen(false)}
        onApply={() => {
          setGuardOpen(false);
          void actions.applyOverlayToFolder();
        }}
        onConfirm={() => {
          setGuardOpen(false);
          void actions.closeSource();
        }}
      />
      <CloseGuardDialog
        open={quitGuardOpen}
        changes={changes}
        drives={drives}
        canApply={overlayActive}
        confirmLabel={t("actions.close")}
        onCancel={() => setQuitGuardOpen(false)}
        onApply={() => {
          setQuitGuardOpen(false);
          void (async () => {
            if (await actions.applyOverlayToFolder()) await actions.quitApp();
          })();
        }}
        onConfirm={() => {
          setQuitGuardOpen(false);
          void actions.quitApp();
        }}
      />
      {/* Opening another source drops the staged changes; running drives keep running. */}
      <CloseGuardDialog
        open={pendingOpen !== null}
        changes={changes}
        drives={0}
        canApply={overlayActive}
        confirmLabel={t("finder.open")}
        title={t("finder.reopenGuardTitle")}
        body={t("finder.reopenGuardBody", { changes })}
        onCancel={actions.cancelPendingOpen}
        onApply={() => {
          actions.cancelPendingOpen();
          void actions.applyOverlayToFolder();
        }}
        onConfirm={() => void actions.confirmPendingOpen()}
      />
    </header>
  );
}
