// Help: quick answers, where the data lies, the login history and the error log.
// Opening the page marks the logged errors as seen.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { AlertTriangle, ChevronRight, Trash2 } from "lucide-react";
import { Button, CopyButton, ErrorText, cx } from "../../components";
import { useKeyboardScroll } from "../../components/useKeyboardScroll";
import { api, errorText } from "../../lib/api";
import { bridge } from "../../lib/bridge";
import { describeRejection, reportUiError } from "../../lib/errorReport";
import { formatDateTime, useFormatPrefs } from "../../lib/format";
import type { DataLocation, ErrorEntry, LoginEvent } from "../../lib/types";
import { HELP_TOPICS, errorLogText, failedLoginsText, kHistoryRows, loginEventLabel, recentFailedLogins } from "./help";

export interface HelpPageProps {
  /** The page was opened: the logged errors count as seen. */
  onErrorsSeen: () => void;
}

export function HelpPage({ onErrorsSeen }: HelpPageProps) {
  useFormatPrefs();
  const [location, setLocation] = useState<DataLocation | null>(null);
  const [history, setHistory] = useState<LoginEvent[]>([]);
  const [errors, setErrors] = useState<ErrorEntry[]>([]);
  const [error, setError] = useState("");

  useEffect(() => {
    let live = true;
    Promise.all([api.dataLocation(), api.loginHistory(), api.errorLog()]).then(
      ([where, events, entries]) => {
        if (!live) return;
        setLocation(where);
        setHistory(events);
        setErrors(entries);
        onErrorsSeen();
      },
      (failure: unknown) => live && setError(errorText(failure)),
    );
    return () => {
      live = false;
    };
    // Loaded once per visit of the page.
  }, []);

  return (
    <div className="mx-auto max-w-[48rem] space-y-8 p-6">
      <div>
        <h1 className="text-2xl font-semibold text-zinc-900">Help</h1>
        <ErrorText text={error} className="mt-3" />
      </div>
      <Section title="Quick help">
        <QuickHelp />
      </Section>
      <Section title="Your data">
        <p className="text-sm text-zinc-600">
          Everything is stored on this computer only. Client data is encrypted with your password (AES-256). Usernames,
          organisation names, and the logs on this page are not encrypted and never contain client data.
        </p>
        {location && (
          <dl className="mt-3 space-y-2 text-sm">
            <PathRow term="This workspace" path={location.workspaceDir} />
            <PathRow term="All app data" path={location.dataDir} />
          </dl>
        )}
      </Section>
      <Section title="Login history">
        <LoginHistory events={history} />
      </Section>
      <ErrorLog entries={errors} onCleared={() => setErrors([])} />
    </div>
  );
}

function Section({ title, extra, children }: { title: ReactNode; extra?: ReactNode; children: ReactNode }) {
  return (
    <section>
      <div className="mb-3 flex items-center justify-between gap-3">
        <h2 className="text-base font-semibold text-zinc-900">{title}</h2>
        {extra && <div className="flex items-center gap-2">{extra}</div>}
      </div>
      {children}
    </section>
  );
}

function QuickHelp() {
  const [open, setOpen] = useState<ReadonlySet<number>>(new Set());
  const toggle = (i: number) =>
    setOpen((prev) => {
      const next = new Set(prev);
      if (!next.delete(i)) next.add(i);
      return next;
    });
  return (
    <ul className="divide-y divide-zinc-100 rounded-xl border border-zinc-200 bg-surface">
      {HELP_TOPICS.map((topic, i) => (
        <li key={topic.question}>
          <button
            type="button"
            aria-expanded={open.has(i)}
            onClick={() => toggle(i)}
            className="flex w-full items-center gap-2 px-4 py-3 text-left text-sm font-medium text-zinc-900 hover:bg-zinc-50"
          >
            <ChevronRight className={cx("h-4 w-4 shrink-0 text-zinc-400 transition-transform", open.has(i) && "rotate-90")} aria-hidden="true" />
            {topic.question}
          </button>
          {open.has(i) && <p className="px-10 pb-3 text-sm text-zinc-500">{topic.answer}</p>}
        </li>
      ))}
    </ul>
  );
}

function PathRow({ term, path }: { term: string; path: string }) {
  return (
    <div className="flex items-center gap-3">
      <dt className="w-32 shrink-0 text-zinc-500">{term}</dt>
      {/* A definition list's group holds only its term and definition, so the button goes in the latter. */}
      <dd className="flex min-w-0 flex-1 items-center gap-3">
        <span className="selectable min-w-0 flex-1 truncate font-mono text-xs text-zinc-800" title={path}>
          {path}
        </span>
        <CopyButton text={path} />
      </dd>
    </div>
  );
}

function LoginHistory({ events }: { events: LoginEvent[] }) {
  const [expanded, setExpanded] = useState(false);
  const failed = recentFailedLogins(events, Date.now());
  if (events.length === 0) return <p className="text-sm text-zinc-500">No login events recorded yet.</p>;
  const shown = expanded ? events : events.slice(0, kHistoryRows);
  return (
    <div className="space-y-3">
      {failed > 0 && (
        <p className="flex items-center gap-2 rounded-md bg-amber-50 px-3 py-2 text-sm text-amber-800">
          <AlertTriangle className="h-4 w-4 shrink-0" aria-hidden="true" />
          {failedLoginsText(failed)}
        </p>
      )}
      <table className="w-full rounded-xl border border-zinc-200 bg-surface text-sm">
        <tbody className="divide-y divide-zinc-100">
          {shown.map((e, i) => {
            const { label, warning } = loginEventLabel(e.event);
            return (
              <tr key={`${e.at}-${i}`}>
                <td className="w-48 whitespace-nowrap px-4 py-2 tabular-nums text-zinc-500">{formatDateTime(new Date(e.at))}</td>
                <td className={cx("px-4 py-2", warning ? "text-amber-700" : "text-zinc-800")}>{label}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {events.length > kHistoryRows && (
        <button type="button" className="text-sm text-indigo-600 hover:underline" onClick={() => setExpanded((x) => !x)}>
          {expanded ? "Show fewer" : `Show all ${events.length}`}
        </button>
      )}
    </div>
  );
}

function ErrorLog({ entries, onCleared }: { entries: ErrorEntry[]; onCleared: () => void }) {
  const [open, setOpen] = useState<number | null>(null);
  const clear = async () => {
    const confirmed = await bridge().confirm("Clear the error log? This can't be undone.", {
      title: "Clear errors",
      kind: "warning",
      okLabel: "Clear",
      cancelLabel: "No",
    });
    if (!confirmed) return;
    await api.clearErrorLog();
    onCleared();
  };
  const extra = entries.length ? (
    <>
      <CopyButton text={errorLogText(entries)} label="Copy all" />
      <Button variant="ghost" size="sm" onClick={() => clear().catch((f: unknown) => reportUiError(...describeRejection(f)))}>
        <Trash2 className="h-3.5 w-3.5" aria-hidden="true" /> Clear
      </Button>
    </>
  ) : undefined;
  return (
    <Section title={entries.length ? `Errors (${entries.length})` : "Errors"} extra={extra}>
      {entries.length === 0 ? (
        <p className="text-sm text-zinc-500">No errors. Unexpected problems are recorded here so they can be reported.</p>
      ) : (
        <ul className="divide-y divide-zinc-100 rounded-xl border border-zinc-200 bg-surface">
          {entries.map((e, i) => (
            <li key={`${e.at}-${i}`}>
              <button
                type="button"
                aria-expanded={open === i}
                onClick={() => setOpen((cur) => (cur === i ? null : i))}
                className="flex w-full items-start gap-3 px-4 py-2 text-left text-sm hover:bg-zinc-50"
              >
                <span className="w-40 shrink-0 whitespace-nowrap tabular-nums text-zinc-500">{formatDateTime(new Date(e.at))}</span>
                <span className="shrink-0 rounded bg-zinc-100 px-1.5 py-0.5 text-xs text-zinc-600">
                  {e.source === "ui" ? "Interface" : "Backend"}
                </span>
                <span className="selectable min-w-0 flex-1 whitespace-pre-wrap break-words text-zinc-800">{e.message}</span>
              </button>
              {open === i && e.detail && (
                <ErrorDetail text={e.detail} />
              )}
            </li>
          ))}
        </ul>
      )}
    </Section>
  );
}

/** An entry's detail, a box of its own that scrolls (from the keyboard too) when long. */
function ErrorDetail({ text }: { text: string }) {
  const ref = useRef<HTMLPreElement>(null);
  useKeyboardScroll(ref);
  return (
    <pre
      ref={ref}
      aria-label="Error detail"
      className="selectable mx-4 mb-3 max-h-48 overflow-auto whitespace-pre-wrap break-words rounded-md bg-zinc-50 p-3 text-xs text-zinc-700"
    >
      {text}
    </pre>
  );
}
