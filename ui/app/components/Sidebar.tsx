// The sidebar: brand, search field, agent chips, the list and the footer.
import type { ReactNode, Ref } from "react";
import type { Translator } from "../i18n";

interface SidebarProps {
  searchRef: Ref<HTMLInputElement>;
  query: string;
  onQuery(query: string): void;
  chips: ReactNode;
  list: ReactNode;
  /** The footer with the version and the update controls. */
  footer: ReactNode;
  t: Translator;
}

export function Sidebar({ searchRef, query, onQuery, chips, list, footer, t }: SidebarProps) {
  return (
    <aside className="sidebar">
      <div className="brand">
        <img src="/logo.png" width={28} height={28} alt="" />
        <div>
          <h1>Talvora</h1>
          <p className="tagline">{t("tagline")}</p>
        </div>
      </div>
      <div className="search">
        <input
          ref={searchRef}
          type="text"
          value={query}
          placeholder={t("searchPlaceholder")}
          aria-label={t("searchAria")}
          spellCheck={false}
          autoComplete="off"
          onChange={(event) => onQuery(event.target.value)}
        />
      </div>
      {chips}
      <nav className="session-list">{list}</nav>
      {footer}
    </aside>
  );
}
