import { useIconId } from "./useIconId";

// Three folded bands around the centre, each drawn once in the theme gradient and once with the sheen.
const RIBBONS = [
  "M40.2 17.2L58.6 49.1Q60 51.5 57.2 51.5L46 51.5L40.8 42.5L44.4 42.5L35 26.2Z",
  "M43.6 51.5L6.77 51.48Q4 51.49 5.4 49.07L11 39.37L21.39 39.37L19.59 42.48L38.41 42.49Z",
  "M12.2 37.29L30.63 5.41Q32 3 33.4 5.42L39 15.12L33.81 24.12L32.01 21.01L22.59 37.3Z",
];

export function BrandLogo({ size = 26 }: { size?: number }) {
  const id = useIconId();
  const fill = `vrisk-fill-${id}`;
  const sheen = `vrisk-sheen-${id}`;
  return (
    <svg
      className="bw-vrisk-logo"
      width={size}
      height={size}
      viewBox="0 0 64 64"
      fill="none"
      aria-hidden="true"
      focusable="false"
    >
      <defs>
        <linearGradient id={fill} gradientUnits="userSpaceOnUse" x1="4" y1="4" x2="60" y2="60">
          <stop offset="0" stopColor="var(--logo-stop-1)" />
          <stop offset="0.55" stopColor="var(--logo-stop-2)" />
          <stop offset="1" stopColor="var(--logo-stop-3)" />
        </linearGradient>
        <linearGradient id={sheen} gradientUnits="userSpaceOnUse" x1="0" y1="64" x2="64" y2="0">
          <stop offset="0.28" stopColor="#fff" stopOpacity="0" />
          <stop offset="0.5" stopColor="#fff" stopOpacity="0.45" />
          <stop offset="0.72" stopColor="#fff" stopOpacity="0" />
        </linearGradient>
      </defs>
      {RIBBONS.map((d) => (
        <g key={d}>
          <path d={d} fill={`url(#${fill})`} />
          <path d={d} fill={`url(#${sheen})`} />
        </g>
      ))}
    </svg>
  );
}
