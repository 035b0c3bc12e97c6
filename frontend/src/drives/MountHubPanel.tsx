import { Eye, EyeOff, HardDrive, Network, Play, Square, Terminal } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Card } from "../components/Card";
import { CopyButton } from "../components/CopyButton";
import { useCopyMark } from "../components/useCopyMark";
import { useUiStore } from "../store";
import type { DriveInfo } from "../types/backend";

/** Empty, unreadable and 0 all ask the back end to choose a free port. */
export function portFromText(text: string): number {
  const port = Number(text);
  return text.trim() === "" || Number.isNaN(port) ? 0 : port;
}

const HIDDEN_TOKEN = "•".repeat(20);

function StartCard() {
  const { t } = useTranslation();
  const volumes = useUiStore((s) => s.source?.container.volumes ?? []);
  const activeVolumeIndex = useUiStore((s) => s.activeVolumeIndex);
  const activeSnapshot = useUiStore((s) => s.activeSnapshot);
  const startWebDav = useUiStore((s) => s.startWebDav);
  const [target, setTarget] = useState({ volume: activeVolumeIndex, follows: activeVolumeIndex });
  const [portText, setPortText] = useState("18443");
  const [requireAuth, setRequireAuth] = useState(true);
  // The chosen volume follows the active one whenever that changes.
  if (target.follows !== activeVolumeIndex)
    setTarget({ volume: activeVolumeIndex, follows: activeVolumeIndex });

  const start = () => {
    const snapshot = target.volume === activeVolumeIndex ? activeSnapshot : null;
    void startWebDav(target.volume, snapshot, portFromText(portText), requireAuth);
  };

  return (
    <Card
      icon={<Network size={16} />}
      title={t("mount.title")}
      aside={<span className="bw-pill accent">127.0.0.1 · RFC 4918 WebDAV</span>}
    >
      <p className="bw-muted" style={{ marginTop: 0 }}>
        {t("mount.subtitle")}
      </p>
      <div style={{ display: "flex", flexWrap: "wrap", gap: 12, alignItems: "flex-end" }}>
        <label style={{ display: "flex", flexDirection: "column", gap: 4, minWidth: 200 }}>
          <span className="bw-muted" style={{ fontSize: 11.5 }}>
            {t("mount.selectVolume")}
          </span>
          <select
            className="bw-input"
            value={target.volume}
            onChange={(event) => setTarget({ ...target, volume: Number(event.target.value) })}
          >
            {volumes.map((volume) => (
              <option key={volume.index} value={volume.index}>
                [{volume.index}] {volume.name}
                {volume.isEncrypted && !volume.isUnlocked ? ` (${t("sidebar.locked")})` : ""}
              </option>
            ))}
          </select>
        </label>
        <label style={{ display: "flex", flexDirection: "column", gap: 4 }}>
          <span className="bw-muted" style={{ fontSize: 11.5 }}>
            {t("mount.portLabel")}
          </span>
          <input
            type="number"
            className="bw-input"
            style={{ width: 120 }}
            min={0}
            max={65535}
            value={portText}
            onChange={(event) => setPortText(event.target.value)}
          />
        </label>
        <label style={{ display: "flex", alignItems: "center", gap: 6, height: 32 }}>
          <input
            type="checkbox"
            checked={requireAuth}
            onChange={(event) => setRequireAuth(event.target.checked)}
          />
          {t("mount.requireAuth")}
        </label>
        <button type="button" className="bw-btn primary" onClick={start}>
          <Play size={14} />
          {t("actions.startDrive")}
        </button>
      </div>
    </Card>
  );
}

interface DriveCardProps {
  drive: DriveInfo;
  token: string | null | undefined;
  attachTarget: string;
  onAttachTarget: (text: string) => void;
  revealed: boolean;
  onReveal: () => void;
  copied: string | null;
  copy: (key: string, text: string) => void;
}

function DriveCard({
  drive,
  token,
  attachTarget,
  onAttachTarget,
  revealed,
  onReveal,
  copied,
  copy,
}: DriveCardProps) {
  const { t } = useTranslation();
  const stopWebDav = useUiStore((s) => s.stopWebDav);
  const attachWebDavOs = useUiStore((s) => s.attachWebDavOs);
  const attach = () => {
    const where = attachTarget.trim() || null;
    if (drive.requireAuth) void attachWebDavOs(drive.url, where, drive.username, token ?? null);
    else void attachWebDavOs(drive.url, where, null, null);
  };
  const commands = [
    { label: t("mount.windowsHint"), text: drive.windowsCmd, key: `win-${drive.id}` },
    { label: t("mount.linuxHint"), text: drive.linuxCmd, key: `lin-${drive.id}` },
    { label: t("mount.macosHint"), text: drive.macosCmd, key: `mac-${drive.id}` },
  ];
  return (
    <div className="bw-disk-card">
      <div className="bw-vol-row" style={{ flexWrap: "wrap" }}>
        <span style={{ display: "flex", flexWrap: "wrap", gap: 8, alignItems: "center", minWidth: 0 }}>
          <strong>{drive.volumeName}</strong>
          <span className="bw-pill success">{drive.url}</span>
          {drive.snapshotName && <span className="bw-pill warning">{drive.snapshotName}</span>}
        </span>
        <button type="button" className="bw-btn sm danger" onClick={() => void stopWebDav(drive.id)}>
          <Square size={12} />
          {t("actions.stopDrive")}
        </button>
      </div>
      {typeof token === "string" && drive.requireAuth && (
        <div className="bw-cmd-box">
          <span style={{ overflowWrap: "anywhere", minWidth: 0 }}>
            <strong>{t("mount.tokenLabel")}:</strong> {drive.username} / {revealed ? token : HIDDEN_TOKEN}
          </span>
          <span style={{ display: "flex", gap: 6, flexShrink: 0 }}>
            <button
              type="button"
              className="bw-btn icon sm"
              title={revealed ? t("mount.hideToken") : t("mount.showToken")}
              aria-label={revealed ? t("mount.hideToken") : t("mount.showToken")}
              onClick={onReveal}
            >
              {revealed ? <EyeOff size={12} /> : <Eye size={12} />}
            </button>
            <CopyButton
              label={t("actions.copy")}
              copied={copied === `tok-${drive.id}`}
              onCopy={() => copy(`tok-${drive.id}`, token)}
            />
          </span>
        </div>
      )}
      <div style={{ display: "flex", gap: 8, flexWrap: "wrap" }}>
        <input
          className="bw-input"
          style={{ flex: 1, minWidth: 200 }}
          placeholder={t("mount.osMountPlaceholder")}
          value={attachTarget}
          onChange={(event) => onAttachTarget(event.target.value)}
        />
        <button type="button" className="bw-btn sm primary" onClick={attach}>
          {t("actions.mountOs")}
        </button>
      </div>
      <div style={{ display: "grid", gridTemplateColumns: "repeat(auto-fit, minmax(240px, 1fr))", gap: 8 }}>
        {commands.map((command) => (
          <div key={command.key} style={{ display: "flex", flexDirection: "column", gap: 4, minWidth: 0 }}>
            <span className="bw-muted" style={{ fontSize: 11.5 }}>
              {command.label}
            </span>
            <div className="bw-cmd-box">
              <span className="bw-ellipsis" title={command.text}>
                {command.text}
              </span>
              <CopyButton copied={copied === command.key} onCopy={() => copy(command.key, command.text)} />
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}

function DrivesCard() {
  const { t } = useTranslation();
  const drives = useUiStore((s) => s.webdavDrives);
  const tokens = useUiStore((s) => s.webdavTokens);
  const [attachTarget, setAttachTarget] = useState("");
  const [revealed, setRevealed] = useState<Record<string, boolean>>({});
  const { mark, copy } = useCopyMark();
  return (
    <Card
      icon={<HardDrive size={16} />}
      title={
        <>
          {t("mount.activeDrives")}
          <span className="bw-pill success">{drives.length}</span>
        </>
      }
    >
      {drives.length === 0 ? (
        <p className="bw-muted" style={{ margin: 0 }}>
          {t("mount.noActive")}
        </p>
      ) : (
        <div style={{ display: "flex", flexDirection: "column", gap: 14 }}>
          {drives.map((drive) => (
            <DriveCard
              key={drive.id}
              drive={drive}
              token={tokens[drive.id]}
              attachTarget={attachTarget}
              onAttachTarget={setAttachTarget}
              revealed={revealed[drive.id] === true}
              onReveal={() => setRevealed((old) => ({ ...old, [drive.id]: !old[drive.id] }))}
              copied={mark}
              copy={(key, text) => void copy(key, text)}
            />
          ))}
        </div>
      )}
    </Card>
  );
}

function CapabilityCard() {
  const { t } = useTranslation();
  const appInfo = useUiStore((s) => s.appInfo);
  if (!appInfo) return null;
  const c = appInfo.capabilities;
  const availability = (ok: boolean) => (ok ? t("mount.available") : t("mount.optional"));
  return (
    <Card icon={<Terminal size={16} />} title={`${t("mount.doctorTitle")} (${c.os} / ${c.arch})`}>
      <p className="bw-muted" style={{ marginTop: 0 }}>
        {c.mountGuidance}
      </p>
      <div style={{ display: "flex", flexWrap: "wrap", gap: 8 }}>
        <span className="bw-pill success">{t("mount.webdavReady")}</span>
        <span className={c.fuseAvailable ? "bw-pill success" : "bw-pill"}>
          FUSE: {availability(c.fuseAvailable)}
        </span>
        <span className={c.winfspAvailable ? "bw-pill success" : "bw-pill"}>
          WinFsp: {availability(c.winfspAvailable)}
        </span>
        {c.nativeMountTool && (
          <span className="bw-pill accent">
            {t("mount.bridgeLabel")}: {c.nativeMountTool}
          </span>
        )}
      </div>
    </Card>
  );
}

export function MountHubPanel() {
  return (
    <div className="bw-scroll-panel">
      <StartCard />
      <DrivesCard />
      <CapabilityCard />
    </div>
  );
}
