import type { ReactNode } from "react";

export type PillTone = "success" | "warning" | "danger" | "accent" | "plain";

export function Pill({
  tone = "plain",
  children,
  title,
}: {
  tone?: PillTone;
  children: ReactNode;
  title?: string;
}) {
  return (
    <span className={tone === "plain" ? "bw-pill" : `bw-pill ${tone}`} title={title}>
      {children}
    </span>
  );
}
