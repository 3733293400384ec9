// The screen of an open, set-up workspace: the sidebar, the page chosen in it,
// the two dialogs several pages open, over the workspace's shared data
// (`useWorkspaceData`), kept locked when idle (`useIdleLock`).
import { Suspense, lazy, useLayoutEffect, useRef, useState } from "react";
import { useFormatPrefs } from "../lib/format";
import { ClientDialog, type FormTarget } from "../components/ClientDialog";
import { VisitDoneDialog } from "../components/VisitDialog";
import { useKeyboardScroll } from "../components/useKeyboardScroll";
import type { Client, ClientVisits } from "../lib/types";
import { Dashboard } from "../pages/dashboard/Dashboard";
import { ClientList } from "../pages/clients/ClientList";
import { FieldsPage } from "../pages/fields/FieldsPage";
import { SettingsPage } from "../pages/settings/SettingsPage";
import { HelpPage } from "../pages/help/HelpPage";
import { AboutPage } from "../pages/about/AboutPage";
import { HeldNotices } from "./HeldNotices";
import { Sidebar, pageLabel, type PageName } from "./Sidebar";
import { useIdleLock } from "./useIdleLock";
import { useNewErrors } from "./useNewErrors";
import { useWorkspaceData } from "./useWorkspaceData";

const CalendarPage = lazy(() => import("../pages/calendar/CalendarPage").then((m) => ({ default: m.CalendarPage })));

export interface MainShellProps {
  organisation: string;
  username: string;
  onLocked: () => void;
  onOrganisationChanged: (organisation: string) => void;
}

export function MainShell({ organisation, username, onLocked, onOrganisationChanged }: MainShellProps) {
  const [page, setPage] = useState<PageName>("dashboard");
  const [formTarget, setFormTarget] = useState<FormTarget | null>(null);
  const [visitDoneClient, setVisitDoneClient] = useState<Client | null>(null);
  const data = useWorkspaceData();
  const { fields, clients, periods, loaded } = data;
  const { newErrors, markErrorsSeen } = useNewErrors(page);
  const lockNow = useIdleLock(data.autoLockMinutes, onLocked);
  useFormatPrefs(); // every page redraws when the date or time format changes
  const mainRef = useRef<HTMLElement>(null);
  useKeyboardScroll(mainRef);
  // The pages share the one scrolling area: each opens at its top, not at the
  // place the page before it was scrolled to.
  useLayoutEffect(() => {
    const main = mainRef.current;
    if (main) main.scrollTop = main.scrollLeft = 0;
  }, [page]);

  const openForm = setFormTarget;
  const onVisitDone = setVisitDoneClient;
  // What the dashboard and the client list both show and open.
  const clientData = { fields, clients, loaded, openForm, onVisitDone };

  return (
    <div className="app-bg flex h-full">
      <Sidebar organisation={organisation} page={page} onPage={setPage} newErrors={newErrors} onLock={() => void lockNow(false)} />
      <div className="flex min-w-0 flex-1 flex-col">
        <HeldNotices />
        {data.loadError && (
          <div role="alert" className="selectable border-b border-red-200 bg-red-50 px-6 py-2 text-sm text-red-700">
            {data.loadError}
          </div>
        )}
        <main ref={mainRef} aria-label={pageLabel(page)} className="min-h-0 flex-1 overflow-y-auto outline-offset-[-2px]">
          {page === "dashboard" && <Dashboard organisation={organisation} {...clientData} goTo={setPage} />}
          {page === "clients" && <ClientList {...clientData} onDeleted={data.removeClients} />}
          {page === "calendar" && (
            <Suspense fallback={null}>
              <CalendarPage fields={fields} clients={clients} openForm={openForm} />
            </Suspense>
          )}
          {page === "fields" && <FieldsPage onChanged={() => void data.reload()} />}
          {page === "settings" && (
            <SettingsPage
              organisation={organisation}
              username={username}
              periods={periods}
              onPeriodsChanged={data.setPeriods}
              autoLockMinutes={data.autoLockMinutes}
              onAutoLockChanged={data.setAutoLockMinutes}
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
        onSaved={data.upsertClient}
        onDeleted={(id) => data.removeClients([id])}
      />
      <VisitDoneDialog
        client={visitDoneClient}
        fields={fields}
        periods={periods}
        onClose={() => setVisitDoneClient(null)}
        onDone={(result: ClientVisits) => data.upsertClient(result.client)}
      />
    </div>
  );
}
