/** The symbolic-link badge in the lower left corner of documents and drives. */
export function LinkMark() {
  return (
    <g>
      <rect x="7" y="43" width="16" height="16" rx="4" fill="#fff" stroke="#94A3B8" strokeWidth="1" />
      <path
        d="M11 55.5C11 50.5 13.5 48.5 18 48.5M15.2 45.7L18 48.5L15.2 51.3"
        stroke="#0F172A"
        strokeWidth="1.9"
        strokeLinecap="round"
        strokeLinejoin="round"
        fill="none"
      />
    </g>
  );
}
