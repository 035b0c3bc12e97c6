import { Check, Copy } from "lucide-react";
import { useTranslation } from "react-i18next";

export interface CopyButtonProps {
  copied: boolean;
  onCopy: () => void;
  /** With a label the button reads "Copy" / "Copied"; without, it is an icon button. */
  label?: string;
  copiedLabel?: string;
}

export function CopyButton({ copied, onCopy, label, copiedLabel }: CopyButtonProps) {
  const { t } = useTranslation();
  const Icon = copied ? Check : Copy;
  if (label === undefined) {
    return (
      <button
        type="button"
        className="bw-btn icon sm"
        aria-label={t("actions.copy")}
        title={t("actions.copy")}
        onClick={onCopy}
      >
        <Icon size={12} />
      </button>
    );
  }
  return (
    <button type="button" className="bw-btn sm" onClick={onCopy}>
      <Icon size={12} />
      {copied ? (copiedLabel ?? t("actions.copied")) : label}
    </button>
  );
}
