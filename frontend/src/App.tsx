import "./styles/index.css";
import { AppShell } from "./shell/AppShell";

export function App() {
  return <AppShell />;
}
