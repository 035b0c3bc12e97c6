import type { ReactNode } from "react";
import { folderGlyphFor, type FolderGlyph } from "./fileKinds";
import { Picture } from "./Picture";
import { useIconId } from "./useIconId";

const INK = "#0C569C";
const line = {
  stroke: INK,
  strokeOpacity: 0.46,
  strokeLinecap: "round",
  strokeLinejoin: "round",
  fill: "none",
} as const;

// Glyphs sit on the middle of the front panel, about x 23–41 and y 28–45.
const GLYPHS: Record<FolderGlyph, ReactNode> = {
  downloads: (
    <g {...line} strokeWidth="2.4">
      <circle cx="32" cy="36.5" r="8.5" />
      <path d="M32 32.2V40.6M28.6 37.4L32 40.8L35.4 37.4" />
    </g>
  ),
  docs: (
    <g {...line} strokeWidth="2">
      <path d="M27.5 29H34L38.5 33.5V42Q38.5 44 36.5 44H27.5Q25.5 44 25.5 42V31Q25.5 29 27.5 29Z" />
      <path d="M28.8 37.2H35.2M28.8 40.6H33.4" />
    </g>
  ),
  apps: (
    <g fill={INK} fillOpacity="0.42">
      <rect x="24" y="28.5" width="6.5" height="6.5" rx="1.6" />
      <rect x="33.5" y="28.5" width="6.5" height="6.5" rx="1.6" />
      <rect x="24" y="38" width="6.5" height="6.5" rx="1.6" />
      <rect x="33.5" y="38" width="6.5" height="6.5" rx="1.6" />
    </g>
  ),
  pictures: (
    <g>
      <rect x="23" y="30" width="18" height="13" rx="2.2" {...line} strokeWidth="2" />
      <circle cx="27.6" cy="34.2" r="1.5" fill={INK} fillOpacity="0.46" />
      <path d="M24.6 41.4L29.8 36.6L33.2 39.6L35.6 37.6L39.6 41.2" {...line} strokeWidth="2" />
    </g>
  ),
  music: (
    <g>
      <path d="M28.6 41.4V31.4L37.8 29.2V39.2" {...line} strokeWidth="2.1" />
      <circle cx="26.4" cy="41.6" r="2.2" fill={INK} fillOpacity="0.42" />
      <circle cx="35.6" cy="39.4" r="2.2" fill={INK} fillOpacity="0.42" />
    </g>
  ),
  movies: (
    <g>
      <rect x="23" y="30" width="18" height="13" rx="2" {...line} strokeWidth="2" />
      <path d="M30 33.2L35.8 36.5L30 39.8Z" fill={INK} fillOpacity="0.44" />
    </g>
  ),
  desktop: (
    <g {...line} strokeWidth="2">
      <rect x="23" y="29.5" width="18" height="12" rx="2" />
      <path d="M32 41.5V44.2M28 44.6H36" />
    </g>
  ),
  users: (
    <g {...line} strokeWidth="2">
      <circle cx="32" cy="33" r="3.4" />
      <path d="M25.2 44.2Q25.8 38.6 32 38.6Q38.2 38.6 38.8 44.2" />
    </g>
  ),
  system: (
    <g {...line} strokeWidth="2">
      <circle cx="32" cy="36.5" r="3.5" />
      <circle cx="32" cy="36.5" r="7.5" strokeDasharray="3 3" />
    </g>
  ),
};

export interface FolderIconProps {
  size?: number;
  name?: string;
  faded?: boolean;
}

export function FolderIcon({ size = 56, name = "", faded = false }: FolderIconProps) {
  const id = useIconId();
  const back = `mf-b-${id}`;
  const front = `mf-f-${id}`;
  const sheen = `mf-s-${id}`;
  const glyph = size >= 32 ? folderGlyphFor(name) : null;
  return (
    <Picture size={size} faded={faded}>
      <defs>
        <linearGradient id={back} gradientUnits="userSpaceOnUse" x1="0" y1="10" x2="0" y2="30">
          <stop offset="0" stopColor="#5EC4FF" />
          <stop offset="1" stopColor="#268AE0" />
        </linearGradient>
        <linearGradient id={front} gradientUnits="userSpaceOnUse" x1="0" y1="19" x2="0" y2="55">
          <stop offset="0" stopColor="#77D5FF" />
          <stop offset="0.48" stopColor="#42AEFA" />
          <stop offset="1" stopColor="#1D7DD4" />
        </linearGradient>
        <linearGradient id={sheen} gradientUnits="userSpaceOnUse" x1="0" y1="19" x2="0" y2="25">
          <stop offset="0" stopColor="#fff" stopOpacity="0.62" />
          <stop offset="1" stopColor="#fff" stopOpacity="0" />
        </linearGradient>
      </defs>
      <path
        d="M6 15.5Q6 10 11.5 10H20.5C25 10 26.4 15.8 32 15.8H52.5Q58 15.8 58 21.3V48.5Q58 54 52.5 54H11.5Q6 54 6 48.5Z"
        fill={`url(#${back})`}
      />
      <rect x="6" y="19" width="52" height="35" rx="5.5" fill={`url(#${front})`} />
      <rect x="6.5" y="19.5" width="51" height="5" rx="4.5" fill={`url(#${sheen})`} />
      <rect x="6" y="48.5" width="52" height="1" fill="#0E5AA6" fillOpacity="0.32" />
      <rect x="6" y="50.5" width="52" height="0.8" fill="#8EE0FF" fillOpacity="0.22" />
      <rect
        x="6.5"
        y="19.5"
        width="51"
        height="34"
        rx="5"
        stroke="#A4E4FF"
        strokeOpacity="0.32"
        strokeWidth="0.9"
      />
      {glyph && GLYPHS[glyph]}
    </Picture>
  );
}
