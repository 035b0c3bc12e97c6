import type { ReactNode } from "react";
import { DriveIcon } from "./DriveIcon";
import type { IconVariant } from "./fileKinds";
import { LinkMark } from "./LinkMark";
import { Picture } from "./Picture";
import { useIconId } from "./useIconId";

type DrawnVariant = Exclude<IconVariant, "disk">;

export const DOCUMENT_ACCENT: Record<DrawnVariant, string> = {
  generic: "#64748B",
  text: "#3B82F6",
  pdf: "#EF4444",
  code: "#6366F1",
  shell: "#10B981",
  image: "#0EA5E9",
  video: "#8B5CF6",
  audio: "#EC4899",
  archive: "#D97706",
  sheet: "#10B981",
};

const round = { strokeLinecap: "round", strokeLinejoin: "round", fill: "none" } as const;

const TEXT_LINES = (
  <path d="M21 23H36M21 28H43M21 33H40" stroke="#94A3B8" strokeOpacity="0.7" strokeWidth="1.8" {...round} />
);

// Glyphs stand in the upper half of the sheet, about x 20–44 and y 18–37.
const GLYPHS: Record<DrawnVariant, ReactNode> = {
  image: (
    <g>
      <rect x="20" y="19" width="24" height="16" rx="2.5" fill="#E0F2FE" stroke="#38BDF8" strokeWidth="1.2" />
      <circle cx="25.4" cy="23.6" r="2.1" fill="#F59E0B" />
      <path
        d="M20.6 32.2L27.4 26.2L31.8 30.2L35.2 27.4L43.4 33.4Q43.2 34.4 41.6 34.4H22.4Q20.8 34.4 20.6 32.2Z"
        fill="#0284C7"
        fillOpacity="0.82"
      />
    </g>
  ),
  video: (
    <g>
      <rect x="20" y="19" width="24" height="16" rx="2.5" fill="#EDE9FE" stroke="#8B5CF6" strokeWidth="1.2" />
      <path d="M29.4 22.8L36.4 27L29.4 31.2Z" fill="#7C3AED" strokeLinejoin="round" />
    </g>
  ),
  audio: (
    <g>
      <path d="M27.8 32.6V22.2L38 20V30.4" stroke="#DB2777" strokeWidth="2.2" {...round} />
      <circle cx="25.6" cy="32.8" r="2.2" fill="#EC4899" />
      <circle cx="35.8" cy="30.6" r="2.2" fill="#EC4899" />
    </g>
  ),
  code: (
    <g stroke={DOCUMENT_ACCENT.code} strokeWidth="2.1" {...round}>
      <path d="M26 21.5L20.8 27L26 32.5M38 21.5L43.2 27L38 32.5" />
      <path d="M33.8 20L30.2 34" strokeOpacity="0.7" />
    </g>
  ),
  shell: (
    <g>
      <rect x="20" y="19" width="24" height="16" rx="2.5" fill="#0F172A" stroke="#1E293B" strokeWidth="1" />
      <path d="M24.4 23.4L28.2 27L24.4 30.6M30.4 31H37" stroke="#34D399" strokeWidth="2.1" {...round} />
    </g>
  ),
  archive: (
    <g>
      <rect x="29.5" y="18" width="5" height="19" rx="1.2" fill="#FDE68A" stroke="#D97706" strokeWidth="1" />
      <path
        d="M27.6 21.5H31M33 25H36.4M27.6 28.5H31M33 32H36.4"
        stroke="#B45309"
        strokeWidth="1.2"
        {...round}
      />
    </g>
  ),
  sheet: (
    <g stroke="#10B981" strokeWidth="1.3">
      <rect x="21" y="20" width="22" height="15" rx="1.8" fill="#ECFDF5" />
      <path d="M21 25H43M21 30H43M28.3 20V35M35.7 20V35" fill="none" />
    </g>
  ),
  pdf: TEXT_LINES,
  text: TEXT_LINES,
  generic: TEXT_LINES,
};

export interface DocumentIconProps {
  size?: number;
  variant?: IconVariant;
  extLabel?: string;
  isSymlink?: boolean;
  faded?: boolean;
}

export function DocumentIcon({
  size = 56,
  variant = "generic",
  extLabel = "",
  isSymlink = false,
  faded = false,
}: DocumentIconProps) {
  const id = useIconId();
  if (variant === "disk") return <DriveIcon size={size} kind="image" isSymlink={isSymlink} faded={faded} />;
  const sheet = `md-p-${id}`;
  const fold = `md-fl-${id}`;
  const accent = DOCUMENT_ACCENT[variant];
  const label = extLabel.slice(0, 4).toUpperCase();
  return (
    <Picture size={size} faded={faded}>
      <defs>
        <linearGradient id={sheet} gradientUnits="userSpaceOnUse" x1="0" y1="6" x2="0" y2="58">
          <stop offset="0" stopColor="#FFFFFF" />
          <stop offset="1" stopColor="#DCE8F5" />
        </linearGradient>
        <linearGradient id={fold} gradientUnits="userSpaceOnUse" x1="40" y1="6" x2="52" y2="18">
          <stop offset="0" stopColor="#C8D9EC" />
          <stop offset="1" stopColor="#F5F9FF" />
        </linearGradient>
      </defs>
      <path
        d="M17.5 6H39.5L52 18.5V55.5Q52 58 49.5 58H17.5Q15 58 15 55.5V8.5Q15 6 17.5 6Z"
        fill={`url(#${sheet})`}
        stroke="#94B5D4"
        strokeOpacity="0.55"
        strokeWidth="1"
      />
      <path d="M39.5 6V15.5Q39.5 18.5 42.5 18.5H52Z" fill={`url(#${fold})`} />
      <path
        d="M39.5 6V15.5Q39.5 18.5 42.5 18.5H52"
        stroke="#9BB6D0"
        strokeOpacity="0.6"
        strokeWidth="0.9"
        fill="none"
      />
      {GLYPHS[variant]}
      {label !== "" && size >= 28 ? (
        <g>
          <rect x="12" y="40.5" width="40" height="13" rx="3.5" fill={accent} />
          <rect x="12" y="40.5" width="40" height="4" rx="2.5" fill="#fff" fillOpacity="0.16" />
          <text
            x="32"
            y="49.7"
            textAnchor="middle"
            fill="#fff"
            fontSize="8.8"
            fontWeight="700"
            fontFamily="-apple-system, BlinkMacSystemFont, sans-serif"
            letterSpacing="0.3"
          >
            {label}
          </text>
        </g>
      ) : (
        <rect x="19" y="43" width="26" height="5" rx="2.5" fill={accent} fillOpacity="0.82" />
      )}
      {isSymlink && <LinkMark />}
    </Picture>
  );
}
