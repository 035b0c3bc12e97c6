import { LinkMark } from "./LinkMark";
import { Picture } from "./Picture";
import { useIconId } from "./useIconId";

export type DriveKind = "internal" | "external" | "image";

interface DriveColours {
  top1: string;
  top2: string;
  front1: string;
  front2: string;
  led: string;
  stroke: string;
}

const INTERNAL: DriveColours = {
  top1: "#F1F5F9",
  top2: "#CBD5E1",
  front1: "#94A3B8",
  front2: "#64748B",
  led: "#38BDF8",
  stroke: "#E2E8F0",
};
const EXTERNAL: DriveColours = {
  top1: "#FBD28D",
  top2: "#E39B3D",
  front1: "#DC8522",
  front2: "#A85C0B",
  led: "#FEF08A",
  stroke: "#FDE68A",
};
const IMAGE: DriveColours = {
  top1: "#FFFFFF",
  top2: "#DCEAF8",
  front1: "#BFD6EC",
  front2: "#8EAAC5",
  led: "#38BDF8",
  stroke: "#FFFFFF",
};

function coloursFor(kind: string): DriveColours {
  if (kind === "external") return EXTERNAL;
  if (kind === "image") return IMAGE;
  return INTERNAL;
}

export interface DriveIconProps {
  size?: number;
  kind?: DriveKind | string;
  isSymlink?: boolean;
  faded?: boolean;
}

export function DriveIcon({
  size = 42,
  kind = "internal",
  isSymlink = false,
  faded = false,
}: DriveIconProps) {
  const id = useIconId();
  const c = coloursFor(kind);
  const top = `mdk-t-${id}`;
  const front = `mdk-f-${id}`;
  return (
    <Picture size={size} faded={faded}>
      <defs>
        <linearGradient id={top} gradientUnits="userSpaceOnUse" x1="0" y1="12" x2="0" y2="39">
          <stop offset="0" stopColor={c.top1} />
          <stop offset="1" stopColor={c.top2} />
        </linearGradient>
        <linearGradient id={front} gradientUnits="userSpaceOnUse" x1="0" y1="38" x2="0" y2="54">
          <stop offset="0" stopColor={c.front1} />
          <stop offset="1" stopColor={c.front2} />
        </linearGradient>
      </defs>
      <path
        d="M18.6 11H45.4Q48 11 48.8 13.4L56.5 39H7.5L15.2 13.4Q16 11 18.6 11Z"
        fill={`url(#${top})`}
        stroke={c.stroke}
        strokeOpacity="0.65"
        strokeWidth="1"
        strokeLinejoin="round"
      />
      <rect
        x="7"
        y="38"
        width="50"
        height="15"
        rx="4"
        fill={`url(#${front})`}
        stroke={c.stroke}
        strokeOpacity="0.4"
        strokeWidth="0.9"
      />
      <rect x="13" y="44" width="24" height="3.2" rx="1.6" fill="#0F172A" fillOpacity="0.38" />
      <circle cx="48.5" cy="45.6" r="2.6" fill={c.led} />
      <circle cx="48.5" cy="45.6" r="4.5" fill={c.led} fillOpacity="0.24" />
      {isSymlink && <LinkMark />}
    </Picture>
  );
}
