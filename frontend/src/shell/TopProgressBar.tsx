import { useUiStore } from "../store";

export function TopProgressBar() {
  const busy = useUiStore(
    (s) =>
      s.busyMessage !== null || s.disksLoading || s.entriesLoading || s.spaceLoading || s.integrityLoading,
  );
  if (!busy) return null;
  return (
    <div className="bw-top-progress" role="progressbar" aria-label="Loading">
      <div className="bw-top-progress-bar" />
    </div>
  );
}
