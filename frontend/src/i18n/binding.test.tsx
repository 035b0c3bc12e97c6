import { act, render, screen } from "@testing-library/react";
import { useTranslation } from "react-i18next";
import { afterEach, expect, it } from "vitest";
import { applyLanguage } from ".";

afterEach(() => window.localStorage.clear());

function Label() {
  const { t, i18n } = useTranslation();
  return <span lang={i18n.language}>{t("finder.dropToAddTitle", { path: "/<Mail & Notes>" })}</span>;
}

it("re-renders translated texts when the language changes", () => {
  applyLanguage("en");
  render(<Label />);
  expect(screen.getByText("Drop files to add into /<Mail & Notes>")).toHaveProperty("lang", "en");
  act(() => applyLanguage("tr"));
  expect(screen.getByText(/<Mail & Notes>/).getAttribute("lang")).toBe("tr");
  expect(screen.queryByText("Drop files to add into /<Mail & Notes>")).toBeNull();
});
