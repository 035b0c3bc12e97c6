import { useTranslation } from "react-i18next";
import { INITIAL_FOCUS, ModalDialog } from "../components/ModalDialog";
import { useUiStore } from "../store";

/** Asks before a write into a host folder replaces files there, naming every one: Replace agrees to these alone. */
export function ReplaceDialog() {
  const { t } = useTranslation();
  const question = useUiStore((s) => s.replaceQuestion);
  const answerReplace = useUiStore((s) => s.answerReplace);
  // Any way of closing it other than Replace leaves the files.
  const keep = () => {
    if (useUiStore.getState().replaceQuestion !== null) answerReplace(false);
  };
  return (
    <ModalDialog
      open={question !== null}
      title={t("finder.replaceTitle", { count: question?.paths.length ?? 0 })}
      onClose={keep}
      footer={
        <>
          <button type="button" className="bw-btn" onClick={keep} {...INITIAL_FOCUS}>
            {t("actions.cancel")}
          </button>
          <button type="button" className="bw-btn danger" onClick={() => answerReplace(true)}>
            {t("finder.replace")}
          </button>
        </>
      }
    >
      <p className="bw-muted" style={{ margin: 0 }}>
        {t("finder.replaceBody")}
      </p>
      <ul className="bw-replace-list">
        {question?.paths.map((path) => (
          <li key={path}>{path}</li>
        ))}
      </ul>
    </ModalDialog>
  );
}
