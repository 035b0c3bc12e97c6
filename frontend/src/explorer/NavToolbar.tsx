import { ArrowLeft, ArrowRight, ArrowUp, ChevronRight, Search, X } from "lucide-react";
import { Fragment, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { parentPath, splitBreadcrumbs, useUiStore } from "../store";

export interface SearchFields {
  query: string;
  extension: string;
  useRegex: boolean;
}

export interface NavToolbarProps {
  search: SearchFields;
  onSearchChange: (fields: SearchFields) => void;
}

export function NavToolbar({ search, onSearchChange }: NavToolbarProps) {
  const { t } = useTranslation();
  const currentPath = useUiStore((s) => s.currentPath);
  const canBack = useUiStore((s) => s.navIndex > 0);
  const canForward = useUiStore((s) => s.navIndex < s.navHistory.length - 1);
  const searching = useUiStore((s) => s.searchResults !== null);
  const store = useUiStore.getState();
  const crumbs = splitBreadcrumbs(currentPath);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (search.query.trim() !== "" || search.extension.trim() !== "")
      void store.runSearch(search.query, search.useRegex, search.extension);
    else store.clearSearch();
  };

  return (
    <div className="bw-explorer-toolbar">
      <div className="bw-seg-group">
        <button
          type="button"
          className="bw-seg-btn"
          aria-label={t("finder.back")}
          title={`${t("finder.back")} (⌘[)`}
          disabled={!canBack}
          onClick={() => void store.goBack()}
        >
          <ArrowLeft size={14} />
        </button>
        <span className="bw-seg-divider" />
        <button
          type="button"
          className="bw-seg-btn"
          aria-label={t("finder.forward")}
          title={`${t("finder.forward")} (⌘])`}
          disabled={!canForward}
          onClick={() => void store.goForward()}
        >
          <ArrowRight size={14} />
        </button>
        <span className="bw-seg-divider" />
        <button
          type="button"
          className="bw-seg-btn"
          aria-label={t("finder.up")}
          title={t("finder.up")}
          disabled={currentPath === "/"}
          onClick={() => void store.navigateTo(parentPath(currentPath))}
        >
          <ArrowUp size={14} />
        </button>
      </div>
      <nav className="bw-breadcrumbs" aria-label="Breadcrumbs">
        {crumbs.map((crumb, i) => (
          <Fragment key={crumb.path}>
            {i > 0 && <ChevronRight size={13} color="var(--fg-muted)" />}
            <button
              type="button"
              className={i === crumbs.length - 1 ? "bw-crumb current" : "bw-crumb"}
              onClick={() => void store.navigateTo(crumb.path)}
            >
              {crumb.label}
            </button>
          </Fragment>
        ))}
      </nav>
      <form className="bw-search-bar" onSubmit={submit} role="search">
        <input
          className="bw-input"
          style={{ width: 175 }}
          placeholder={t("explorer.searchPlaceholder")}
          aria-label={t("explorer.searchPlaceholder")}
          value={search.query}
          onChange={(event) => onSearchChange({ ...search, query: event.target.value })}
        />
        <input
          className="bw-input"
          style={{ width: 84 }}
          placeholder={t("explorer.extPlaceholder")}
          aria-label={t("explorer.extPlaceholder")}
          value={search.extension}
          onChange={(event) => onSearchChange({ ...search, extension: event.target.value })}
        />
        <label style={{ display: "flex", alignItems: "center", gap: 4, fontSize: 12 }}>
          <input
            type="checkbox"
            checked={search.useRegex}
            onChange={(event) => onSearchChange({ ...search, useRegex: event.target.checked })}
          />
          {t("explorer.regex")}
        </label>
        <button type="submit" className="bw-btn sm">
          <Search size={13} />
          {t("actions.search")}
        </button>
        {searching && (
          <button
            type="button"
            className="bw-btn sm"
            onClick={() => {
              onSearchChange({ ...search, query: "", extension: "" });
              store.clearSearch();
            }}
          >
            <X size={13} />
            {t("actions.clearSearch")}
          </button>
        )}
      </form>
    </div>
  );
}
