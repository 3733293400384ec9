// The main screen's sidebar: the workspace's name, one entry per page, the
// lock, and the switch between the full and the narrow sidebar (remembered).
import { useState } from "react";
import {
  CalendarDays,
  ChevronsLeft,
  ChevronsRight,
  Info,
  LayoutDashboard,
  LifeBuoy,
  ListChecks,
  Lock,
  Settings as SettingsIcon,
  Users,
} from "lucide-react";
import type { LucideIcon } from "lucide-react";
import { cx } from "../components";
import { readPref, writePref } from "../lib/prefs";

export type PageName = "dashboard" | "clients" | "calendar" | "fields" | "settings" | "help" | "about";

const kNewErrors = "New errors were recorded";

const navEntries: { label: string; page: PageName; icon: LucideIcon }[] = [
  { label: "Dashboard", page: "dashboard", icon: LayoutDashboard },
  { label: "Clients", page: "clients", icon: Users },
  { label: "Calendar", page: "calendar", icon: CalendarDays },
  { label: "Fields", page: "fields", icon: ListChecks },
  { label: "Settings", page: "settings", icon: SettingsIcon },
  { label: "Help", page: "help", icon: LifeBuoy },
  { label: "About", page: "about", icon: Info },
];

/** The page's name as its sidebar entry shows it. */
export function pageLabel(page: PageName): string | undefined {
  return navEntries.find((entry) => entry.page === page)?.label;
}

export interface SidebarProps {
  organisation: string;
  page: PageName;
  onPage: (page: PageName) => void;
  /** Errors were logged since Help was last opened: Help's entry is marked. */
  newErrors: boolean;
  onLock: () => void;
}

export function Sidebar({ organisation, page, onPage, newErrors, onLock }: SidebarProps) {
  const [collapsed, setCollapsed] = useState(() => readPref("navCollapsed") === "1");
  const toggleCollapsed = () => {
    setCollapsed((was) => {
      writePref("navCollapsed", was ? "0" : "1");
      return !was;
    });
  };

  return (
    <nav
      className={cx(
        "flex shrink-0 flex-col border-r border-zinc-200/70 bg-surface/75 backdrop-blur-xl transition-[width] duration-200",
        collapsed ? "w-16" : "w-52",
      )}
    >
      <div className={cx("flex items-center gap-2.5 px-4 py-4", collapsed && "justify-center px-0")}>
        <img
          src="/app-icon.svg"
          alt="Tovarelle"
          className="h-7 w-7 shrink-0"
          title={collapsed ? (organisation ? `Tovarelle (${organisation})` : "Tovarelle") : undefined}
        />
        {!collapsed && (
          <div className="min-w-0">
            <div className="text-sm font-semibold text-zinc-900">Tovarelle</div>
            {organisation && (
              <div className="truncate text-xs text-zinc-500" title={organisation}>
                {organisation}
              </div>
            )}
          </div>
        )}
      </div>
      <div className="flex-1 space-y-0.5 overflow-y-auto px-2">
        {navEntries.map((entry) => (
          <NavItem
            key={entry.page}
            icon={entry.icon}
            label={entry.label}
            current={page === entry.page}
            collapsed={collapsed}
            mark={entry.page === "help" && newErrors ? kNewErrors : undefined}
            onClick={() => onPage(entry.page)}
          />
        ))}
      </div>
      <div className="space-y-0.5 border-t border-zinc-200 px-2 py-2">
        <NavItem icon={Lock} label="Lock" collapsed={collapsed} onClick={onLock} />
        <NavItem
          icon={collapsed ? ChevronsRight : ChevronsLeft}
          label={collapsed ? "Expand menu" : "Collapse menu"}
          collapsed={collapsed}
          onClick={toggleCollapsed}
        />
      </div>
    </nav>
  );
}

interface NavItemProps {
  icon: LucideIcon;
  label: string;
  collapsed: boolean;
  current?: boolean;
  mark?: string;
  onClick: () => void;
}

function NavItem({ icon: Icon, label, collapsed, current, mark, onClick }: NavItemProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-current={current ? "page" : undefined}
      aria-label={collapsed ? label : undefined}
      title={collapsed ? (mark ? `${label}: ${mark}` : label) : undefined}
      className={cx(
        "relative flex h-9 w-full items-center gap-3 rounded-md px-3 text-sm font-medium transition-colors",
        collapsed && "justify-center px-0",
        current ? "bg-indigo-50 text-indigo-700" : "text-zinc-600 hover:bg-zinc-100 hover:text-zinc-900",
      )}
    >
      <Icon className="h-4 w-4 shrink-0" aria-hidden="true" />
      {!collapsed && <span className="truncate">{label}</span>}
      {mark && (
        <span
          role="img"
          aria-label={mark}
          title={mark}
          className={cx(
            "h-2 w-2 shrink-0 rounded-full bg-red-500",
            collapsed ? "absolute right-4 top-2" : "ml-auto",
          )}
        />
      )}
    </button>
  );
}
