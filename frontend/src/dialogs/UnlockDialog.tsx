import { Lock } from "lucide-react";
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { INITIAL_FOCUS, ModalDialog } from "../components/ModalDialog";
import { useUiStore } from "../store";

export function UnlockDialog() {
  const { t } = useTranslation();
  const index = useUiStore((s) => s.unlockModalVolumeIndex);
  const volumes = useUiStore((s) => s.source?.container.volumes);
  const openUnlockModal = useUiStore((s) => s.openUnlockModal);
  const unlockVolume = useUiStore((s) => s.unlockVolume);
  const [passphrase, setPassphrase] = useState("");
  const [running, setRunning] = useState(false);

  let label = "";
  if (index !== null) label = volumes?.[index]?.name ?? `Volume #${index}`;

  const cancel = () => {
    setPassphrase("");
    openUnlockModal(null);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (index === null || passphrase === "") return;
    setRunning(true);
    const unlocked = await unlockVolume(index, passphrase);
    setRunning(false);
    if (unlocked) setPassphrase("");
  };

  return (
    <ModalDialog
      open={index !== null}
      title={t("unlock.title")}
      onClose={cancel}
      footer={
        <>
          <button type="button" className="bw-btn" onClick={cancel}>
            {t("actions.cancel")}
          </button>
          <button
            type="submit"
            form="bw-unlock-form"
            className="bw-btn primary"
            disabled={running || passphrase === ""}
          >
            <Lock size={14} />
            {running ? t("unlock.unlocking") : t("unlock.submit")}
          </button>
        </>
      }
    >
      <p className="bw-muted" style={{ margin: 0, overflowWrap: "anywhere" }}>
        {t("unlock.subtitle", { volume: label })}
      </p>
      <form id="bw-unlock-form" onSubmit={(event) => void submit(event)}>
        <input
          type="password"
          className="bw-input"
          style={{ width: "100%", height: 36 }}
          autoComplete="off"
          placeholder={t("unlock.placeholder")}
          aria-label={t("unlock.placeholder")}
          value={passphrase}
          onChange={(event) => setPassphrase(event.target.value)}
          {...INITIAL_FOCUS}
        />
      </form>
    </ModalDialog>
  );
}
