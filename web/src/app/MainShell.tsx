// The screen of an open, set-up workspace: sidebar, pages, the shared data
// they all show, the two dialogs several pages open, and the idle lock.
import { Suspense, lazy, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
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
import { api, errorText } from "../lib/api";
import { watchNativeDialogs } from "../lib/bridge";
import { kErrorLoggedEvent, reportUiError } from "../lib/errorReport";
import { onNativeLock } from "./nativeLock";
import { useFormatPrefs } from "../lib/format";
import { startIdleTimer } from "../lib/idleLock";
import { readPref, writePref } from "../lib/prefs";
import type { Client, ClientVisits, Field, Period } from "../lib/types";
import { Button, cx } from "../components";
import { announce } from "../components/Announcer";
import { watchHeldNotices } from "../lib/heldNotices";
import { useKeyboardScroll } from "../components/useKeyboardScroll";
import { Dashboard } from "../pages/dashboard/Dashboard";
import { ClientList } from "../pages/clients/ClientList";
import { ClientDialog } from "../components/ClientDialog";
import { VisitDoneDialog } from "../components/VisitDialog";
import { FieldsPage } from "../pages/fields/FieldsPage";
import { SettingsPage } from "../pages/settings/SettingsPage";
import { HelpPage } from "../pages/help/HelpPage";
import { AboutPage } from "../pages/about/AboutPage";
import type { FormTarget, PageName } from "./pageProps";

const CalendarPage = lazy(() => import("../pages/calendar/CalendarPage").then((m) => ({ default: m.CalendarPage })));

const kDefaultPeriods: Period[] = [{ amount: 1, unit: "years" }];
const kDefaultAutoLock = 15;
const kIdleEvents = ["mousemove", "mousedown", "keydown", "wheel"] as const;
const kNewErrors = "New errors were recorded";
const kNarrowWindow = "(max-width: 44.99rem)";

function useMediaQuery(query: string): boolean {
  const [matches, setMatches] = useState(() => typeof matchMedia === "function" && matchMedia(query).matches);
  useEffect(() => {
    if (typeof matchMedia !== "function") return;
    const list = matchMedia(query);
    const update = () => setMatches(list.matches);
    update();
    list.addEventListener("change", update);
    return () => list.removeEventListener("change", update);
  }, [query]);
  return matches;
}

const navEntries: { label: string; page: PageName; icon: LucideIcon }[] = [
  { label: "Dashboard", page: "dashboard", icon: LayoutDashboard },
  { label: "Clients", page: "clients", icon: Users },
  { label: "Calendar", page: "calendar", icon: CalendarDays },
  { label: "Fields", page: "fields", icon: ListChecks },
  { label: "Settings", page: "settings", icon: SettingsIcon },
  { label: "Help", page: "help", icon: LifeBuoy },
  { label: "About", page: "about", icon: Info },
];

export interface MainShellProps {
  organisation: string;
  username: string;
  onLocked: () => void;
  onOrganisationChanged: (organisation: string) => void;
}

function errorsSeenAt(): number {
  const seen = Number(readPref("errorsSeenAt"));
  return Number.isFinite(seen) ? seen : 0;
}

export function MainShell({ organisation, username, onLocked, onOrganisationChanged }: MainShellProps) {
  const [page, setPage] = useState<PageName>("dashboard");
  const [fields, setFields] = useState<Field[]>([]);
  const [clients, setClients] = useState<Client[]>([]);
  const [autoLockMinutes, setAutoLockMinutes] = useState(kDefaultAutoLock);
  const [periods, setPeriods] = useState<Period[]>(kDefaultPeriods);
  const [formTarget, setFormTarget] = useState<FormTarget | null>(null);
  const [visitDoneClient, setVisitDoneClient] = useState<Client | null>(null);
  const [loadError, setLoadError] = useState("");
  // Outcomes of commands a lock cut off from their screens, said once the workspace is open again.
  const [heldNotices, setHeldNotices] = useState<string[]>([]);
  useEffect(
    () =>
      watchHeldNotices((text) => {
        setHeldNotices((shown) => [...shown, text]);
        announce(text);
      }),
    [],
  );
  // Until the first load has answered, an empty list means nothing yet.
  const [loaded, setLoaded] = useState(false);
  const [newErrors, setNewErrors] = useState(false);
  const [collapsedPref, setCollapsed] = useState(() => readPref("navCollapsed") === "1");
  // A window narrow in CSS pixels (large desktop text) shows the narrow sidebar,
  // whatever the preference, so that the page keeps the width it needs.
  const narrow = useMediaQuery(kNarrowWindow);
  const collapsed = collapsedPref || narrow;
  useFormatPrefs(); // every page redraws when the date or time format changes
  // The frame's handler may change identity on any redraw; the idle countdown
  // and the lock subscription must not restart for that.
  const onLockedRef = useRef(onLocked);
  onLockedRef.current = onLocked;
  const mainRef = useRef<HTMLElement>(null);
  useKeyboardScroll(mainRef);
  // The pages share the one scrolling area: each opens at its top, not at the
  // place the page before it was scrolled to.
  useLayoutEffect(() => {
    const main = mainRef.current;
    if (main) main.scrollTop = main.scrollLeft = 0;
  }, [page]);

  const reloadData = useCallback(async () => {
    try {
      const [loadedFields, loadedClients, settings] = await Promise.all([
        api.getFields(false),
        api.listClients(),
        api.getSettings(),
      ]);
      setFields(loadedFields);
      setClients(loadedClients);
      setAutoLockMinutes(settings.autoLockMinutes);
      setPeriods(settings.visitPeriods.length > 0 ? settings.visitPeriods : kDefaultPeriods);
    } catch (failure) {
      setLoadError(errorText(failure));
    } finally {
      setLoaded(true);
    }
  }, []);

  const checkNewErrors = useCallback(async () => {
    try {
      const log = await api.errorLog();
      setNewErrors(log.length > 0 && log[0].at > errorsSeenAt());
    } catch {
      // The mark stays as it was.
    }
  }, []);

  const markErrorsSeen = useCallback(() => {
    writePref("errorsSeenAt", String(Date.now()));
    setNewErrors(false);
  }, []);

  const lockNow = useCallback(async (auto = false) => {
    try {
      await api.lock(auto);
    } catch (failure) {
      reportUiError(errorText(failure));
      return;
    }
    onLockedRef.current();
  }, []);

  const upsertClient = useCallback((client: Client) => {
    setClients((list) => {
      const at = list.findIndex((c) => c.id === client.id);
      if (at < 0) return [client, ...list];
      const next = list.slice();
      next[at] = client;
      return next;
    });
  }, []);

  const removeClients = useCallback((ids: number[]) => {
    const gone = new Set(ids);
    setClients((list) => list.filter((c) => !gone.has(c.id)));
  }, []);

  useEffect(() => {
    void reloadData();
  }, [reloadData]);

  // The new-errors mark: on opening, on every page but Help, and on every new report.
  useEffect(() => {
    if (page !== "help") void checkNewErrors();
  }, [page, checkNewErrors]);
  useEffect(() => {
    const onLogged = () => void checkNewErrors();
    window.addEventListener(kErrorLoggedEvent, onLogged);
    return () => window.removeEventListener(kErrorLoggedEvent, onLogged);
  }, [checkNewErrors]);

  // The idle lock, set up afresh whenever the minutes change.
  useEffect(() => {
    const timer = startIdleTimer(autoLockMinutes, () => void lockNow(true));
    const onActivity = () => timer.touch();
    for (const name of kIdleEvents) window.addEventListener(name, onActivity, { passive: true, capture: true });
    // A native dialog's keys and clicks never reach the page.
    const unwatch = watchNativeDialogs(() => timer.hold());
    return () => {
      unwatch();
      timer.stop();
      for (const name of kIdleEvents) window.removeEventListener(name, onActivity, { capture: true });
    };
  }, [autoLockMinutes, lockNow]);

  // The native lock watcher locked the workspace: back to sign-in without calling lock.
  useEffect(() => onNativeLock(() => onLockedRef.current()), []);

  const toggleCollapsed = () => {
    setCollapsed((was) => {
      writePref("navCollapsed", was ? "0" : "1");
      return !was;
    });
  };

  const openForm = setFormTarget;
  const pageLabel = navEntries.find((entry) => entry.page === page)?.label;
  const onVisitDone = setVisitDoneClient;
  // What the dashboard and the client list both show and open.
  const clientData = { fields, clients, loaded, openForm, onVisitDone };

  return (
    <div className="app-bg flex h-full">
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
              onClick={() => setPage(entry.page)}
            />
          ))}
        </div>
        <div className="space-y-0.5 border-t border-zinc-200 px-2 py-2">
          <NavItem icon={Lock} label="Lock" collapsed={collapsed} onClick={() => void lockNow(false)} />
          {!narrow && (
            <NavItem
              icon={collapsed ? ChevronsRight : ChevronsLeft}
              label={collapsed ? "Expand menu" : "Collapse menu"}
              collapsed={collapsed}
              onClick={toggleCollapsed}
            />
          )}
        </div>
      </nav>
      <div className="flex min-w-0 flex-1 flex-col">
        {heldNotices.length > 0 && (
          <div className="selectable flex items-start gap-3 border-b border-indigo-300 bg-indigo-50 px-6 py-2 text-sm text-indigo-700">
            <div className="min-w-0 flex-1">
              {heldNotices.map((text, i) => (
                <p key={i}>{text}</p>
              ))}
            </div>
            <Button size="sm" variant="ghost" onClick={() => setHeldNotices([])}>
              Dismiss
            </Button>
          </div>
        )}
        {loadError && (
          <div role="alert" className="selectable border-b border-red-200 bg-red-50 px-6 py-2 text-sm text-red-700">
            {loadError}
          </div>
        )}
        <main ref={mainRef} aria-label={pageLabel} className="min-h-0 flex-1 overflow-y-auto outline-offset-[-2px]">
          {page === "dashboard" && (
            <Dashboard organisation={organisation} {...clientData} goTo={setPage} />
          )}
          {page === "clients" && (
            <ClientList {...clientData} onDeleted={removeClients} />
          )}
          {page === "calendar" && (
            <Suspense fallback={null}>
              <CalendarPage fields={fields} clients={clients} openForm={openForm} />
            </Suspense>
          )}
          {page === "fields" && <FieldsPage onChanged={() => void reloadData()} />}
          {page === "settings" && (
            <SettingsPage
              organisation={organisation}
              username={username}
              periods={periods}
              onPeriodsChanged={setPeriods}
              autoLockMinutes={autoLockMinutes}
              onAutoLockChanged={setAutoLockMinutes}
              onOrganisationChanged={onOrganisationChanged}
              onLocked={onLocked}
            />
          )}
          {page === "help" && <HelpPage onErrorsSeen={markErrorsSeen} />}
          {page === "about" && <AboutPage />}
        </main>
      </div>
      <ClientDialog
        target={formTarget}
        fields={fields}
        clients={clients}
        periods={periods}
        onClose={() => setFormTarget(null)}
        onSaved={upsertClient}
        onDeleted={(id) => removeClients([id])}
      />
      <VisitDoneDialog
        client={visitDoneClient}
        fields={fields}
        periods={periods}
        onClose={() => setVisitDoneClient(null)}
        onDone={(result: ClientVisits) => upsertClient(result.client)}
      />
    </div>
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
