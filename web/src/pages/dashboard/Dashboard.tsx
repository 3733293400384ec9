// The first page: a summary of the open workspace drawn from the shell's fields and
// clients alone. It calls no command itself.
import { useMemo, type ReactNode } from "react";
import { AlertTriangle, ArrowRight, CalendarDays, Check, Plus, Sun, Users, type LucideIcon } from "lucide-react";
import { Badge, Button, EmptyState, LoadingState, cx } from "../../components";
import { clientDisplayName, colorStyle, formatShortDay, formatTime, longDayFormat, parseStoredDate, useFormatPrefs } from "../../lib/format";
import type { FormTarget } from "../../components/ClientDialog";
import type { Client, Field } from "../../lib/types";
import {
  addedThisMonth,
  appointmentsOf,
  bucketsOf,
  dailyCounts,
  greeting,
  moreText,
  statusFieldOf,
  statusRows,
  type Appointment,
} from "./dashboard";

/** The pages the dashboard's cards lead to. */
export type DashboardLink = "clients" | "calendar";

export interface DashboardProps {
  organisation: string;
  fields: Field[];
  clients: Client[];
  /** False until the shell's first load has answered: no clients yet is not none. */
  loaded: boolean;
  openForm: (target: FormTarget) => void;
  onVisitDone: (client: Client) => void;
  goTo: (page: DashboardLink) => void;
}

export function Dashboard({ organisation, fields, clients, loaded, openForm, onVisitDone, goTo }: DashboardProps) {
  useFormatPrefs(); // redraw when the date or time format changes
  const sorted = useMemo(() => appointmentsOf(clients), [clients]);
  const now = new Date();
  const newClient = (
    <Button variant="primary" icon={Plus} onClick={() => openForm({ kind: "new", values: {} })}>
      New client
    </Button>
  );

  const header = (
    <div className="flex flex-wrap items-start justify-between gap-4">
      <div>
        <h1 className="text-2xl font-semibold text-zinc-900">
          {greeting(now)}
          {organisation && <span className="text-zinc-400">, {organisation}</span>}
        </h1>
        <p className="mt-1 text-sm text-zinc-500">{longDayFormat(now)}</p>
      </div>
      {newClient}
    </div>
  );

  if (clients.length === 0) {
    return (
      <div className="mx-auto max-w-[72rem] space-y-6 p-6">
        {header}
        <div className="rounded-xl border border-zinc-200 bg-surface">
          {loaded ? (
            <EmptyState
              icon={Users}
              title="Add your first client"
              text="Appointments, overdue visits, and client statistics will show up here."
              action={newClient}
            />
          ) : (
            <LoadingState />
          )}
        </div>
      </div>
    );
  }

  const { today, week, overdue } = bucketsOf(sorted, now);
  const added = addedThisMonth(clients, now);
  const status = statusFieldOf(fields);
  const row = (a: Appointment, withDay: boolean, done: boolean, late = false) => (
    <AppointmentRow
      key={a.client.id}
      appointment={a}
      fields={fields}
      status={status}
      withDay={withDay}
      late={late}
      onOpen={() => openForm({ kind: "edit", client: a.client })}
      onDone={done ? () => onVisitDone(a.client) : undefined}
    />
  );

  return (
    <div className="mx-auto max-w-[72rem] space-y-6 p-6">
      {header}
      <div className="grid grid-cols-2 gap-4 lg:grid-cols-4">
        <StatCard icon={Users} label="Clients" value={clients.length} note={added > 0 ? `${added} added this month` : ""} onClick={() => goTo("clients")} />
        <StatCard icon={Sun} label="Today" value={today.length} onClick={() => goTo("calendar")} />
        <StatCard icon={CalendarDays} label="Next 7 days" value={week.length} onClick={() => goTo("calendar")} />
        <StatCard
          icon={AlertTriangle}
          label="Overdue"
          value={overdue.length}
          note={overdue.length > 0 ? "Date has passed" : ""}
          warn={overdue.length > 0}
          onClick={() => goTo("clients")}
        />
      </div>
      <div className="grid gap-6 lg:grid-cols-2">
        <div className="space-y-6">
          <DashboardPanel
            title="Today"
            link={
              <button type="button" className="inline-flex items-center gap-1 text-sm text-indigo-600 hover:underline" onClick={() => goTo("calendar")}>
                Calendar <ArrowRight className="h-3.5 w-3.5" aria-hidden="true" />
              </button>
            }
          >
            {today.length ? (
              // A busy day scrolls inside its panel, so the two columns stay
              // of a height and the panels under it in view.
              <div className="page-scrollbars max-h-60 overflow-y-auto overscroll-contain">{today.map((a) => row(a, false, true))}</div>
            ) : (
              <Empty text="No appointments today." />
            )}
          </DashboardPanel>
          <DashboardPanel title="Next 7 days">
            {week.length ? week.slice(0, 10).map((a) => row(a, true, false)) : <Empty text="Nothing scheduled this week." />}
            <More text={moreText(week.length, 10)} />
          </DashboardPanel>
        </div>
        <div className="space-y-6">
          <DashboardPanel title={overdue.length ? `Overdue (${overdue.length})` : "Overdue"}>
            {overdue.length ? overdue.slice(0, 6).map((a) => row(a, true, true, true)) : <Empty text="Nothing overdue." />}
            <More text={moreText(overdue.length, 6)} />
          </DashboardPanel>
          <DashboardPanel title="Appointments, next 14 days">
            <AppointmentsChart sorted={sorted} now={now} />
          </DashboardPanel>
          {status && (
            <DashboardPanel title={`Clients by ${status.label.toLowerCase()}`}>
              <StatusChart field={status} clients={clients} />
            </DashboardPanel>
          )}
        </div>
      </div>
    </div>
  );
}

interface StatCardProps {
  icon: LucideIcon;
  label: string;
  value: number;
  note?: string;
  warn?: boolean;
  onClick: () => void;
}

function StatCard({ icon: Icon, label, value, note, warn, onClick }: StatCardProps) {
  return (
    <button type="button" onClick={onClick} className="flex flex-col items-stretch justify-start rounded-xl border border-zinc-200 bg-surface p-4 text-left hover:border-indigo-300">
      <span className="flex items-center gap-2 text-sm text-zinc-500">
        <Icon className={cx("h-4 w-4", warn ? "text-amber-600" : "text-zinc-400")} aria-hidden="true" />
        {label}
      </span>
      <span className="mt-2 block text-3xl font-semibold tabular-nums text-zinc-900">{value}</span>
      {note && <span className="mt-1 block text-xs text-zinc-500">{note}</span>}
    </button>
  );
}

function DashboardPanel({ title, link, children }: { title: string; link?: ReactNode; children: ReactNode }) {
  return (
    <section className="rounded-xl border border-zinc-200 bg-surface">
      <div className="flex items-center justify-between border-b border-zinc-100 px-4 py-3">
        <h2 className="text-sm font-semibold text-zinc-900">{title}</h2>
        {link}
      </div>
      <div className="p-2">{children}</div>
    </section>
  );
}

function Empty({ text }: { text: string }) {
  return <p className="px-2 py-3 text-sm text-zinc-500">{text}</p>;
}

function More({ text }: { text: string }) {
  return text ? <p className="px-2 py-1 text-xs text-zinc-500">{text}</p> : null;
}

interface AppointmentRowProps {
  appointment: Appointment;
  fields: Field[];
  status: Field | undefined;
  withDay: boolean;
  late: boolean;
  onOpen: () => void;
  onDone?: () => void;
}

function AppointmentRow({ appointment: a, fields, status, withDay, late, onOpen, onDone }: AppointmentRowProps) {
  const name = clientDisplayName(fields, a.client);
  const time = withDay ? formatShortDay(a.moment) : a.timed ? formatTime(a.moment) : "All day";
  const value = status ? a.client[status.key] : undefined;
  const option = status?.options.find((o) => o.value === value);
  return (
    <div className="flex items-center gap-1">
      <button type="button" onClick={onOpen} className="flex min-w-0 flex-1 items-center gap-3 rounded-md px-2 py-1.5 text-left hover:bg-zinc-50">
        <span className={cx("w-32 shrink-0 text-xs tabular-nums", late ? "text-red-600" : "text-zinc-500")}>{time}</span>
        <span className="truncate text-sm font-medium text-zinc-900">{name}</span>
        {option && <Badge color={option.color}>{option.value}</Badge>}
      </button>
      {onDone && (
        <Button variant="ghost" size="icon" title="Visit done" aria-label={`Mark visit of ${name} as done`} onClick={onDone}>
          <Check className="h-4 w-4 text-green-600" aria-hidden="true" />
        </Button>
      )}
    </div>
  );
}

function AppointmentsChart({ sorted, now }: { sorted: Appointment[]; now: Date }) {
  const days = dailyCounts(sorted, now);
  const full = Math.max(1, ...days.map((d) => d.count));
  const label = (n: number) => `${n} ${n === 1 ? "appointment" : "appointments"}`;
  const busy = days.filter((d) => d.count > 0);
  const description =
    "Appointments per day for the next 14 days. " +
    (busy.length ? busy.map((d) => `${formatShortDay(parseStoredDate(d.day))}: ${d.count}`).join(", ") : "None scheduled.");
  return (
    <div role="img" aria-label={description} className="px-2 pb-1 pt-8">
      <div className="flex h-24 items-end gap-[2px] border-b border-zinc-200">
        {days.map((d, i) => (
          <div key={d.day} className="group relative flex h-full flex-1 items-end justify-center">
            {d.count > 0 && (
              <div
                // In dark, indigo 600 is indigo 400: the other days' bars step down to 300 so today's stands out.
                className={cx("w-full max-w-[1.25rem] rounded-t", i === 0 ? "bg-indigo-600" : "bg-indigo-400 dark:bg-indigo-300")}
                style={{ height: `max(4px, ${(d.count / full) * 100}%)` }}
              />
            )}
            {/* Opens towards the chart's middle, so the last days' tips stay inside the panel. */}
            <span
              className={cx(
                "pointer-events-none absolute bottom-full mb-1 hidden whitespace-nowrap rounded bg-zinc-900 px-2 py-1 text-xs text-zinc-50 group-hover:block",
                i < days.length / 2 ? "left-0" : "right-0",
              )}
            >
              {formatShortDay(parseStoredDate(d.day))}: {label(d.count)}
            </span>
          </div>
        ))}
      </div>
      <div className="mt-1 flex gap-[2px] text-[0.65rem] text-zinc-500" aria-hidden="true">
        {days.map((d, i) => (
          <span key={d.day} className="flex-1 text-center">
            {i === 0 ? "Today" : i === 7 ? String(Number(d.day.slice(8, 10))) : ""}
          </span>
        ))}
      </div>
    </div>
  );
}

function StatusChart({ field, clients }: { field: Field; clients: DashboardProps["clients"] }) {
  const rows = statusRows(field, clients);
  const full = Math.max(1, ...rows.map((r) => r.count));
  return (
    <ul className="space-y-2 px-2 py-2">
      {rows.map((r) => (
        <li key={r.label} title={`${r.label}: ${r.count}`} className="group flex items-center gap-3 text-sm">
          <span className="w-24 shrink-0 truncate text-zinc-700">{r.label}</span>
          <span className="flex-1">
            {r.count > 0 && (
              <span
                className="block h-2.5 rounded-r group-hover:brightness-110"
                style={{ width: `max(4px, ${(r.count / full) * 100}%)`, background: r.color ? colorStyle(r.color).plain : "#d4d4d8" }}
              />
            )}
          </span>
          <span className="w-10 shrink-0 text-right tabular-nums text-zinc-700">{r.count}</span>
        </li>
      ))}
    </ul>
  );
}

