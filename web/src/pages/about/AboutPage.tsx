// About: what the product is, its version, what it does and how it keeps data safe.
import { useEffect, useState } from "react";
import {
  Archive,
  CalendarDays,
  CheckCircle2,
  History,
  LayoutDashboard,
  ListChecks,
  Lock,
  Moon,
  Search,
  Users,
  type LucideIcon,
} from "lucide-react";
import { bridge } from "../../lib/bridge";

const FEATURES: readonly { icon: LucideIcon; title: string; text: string }[] = [
  { icon: Lock, title: "Private and encrypted", text: "Everything stays on this computer, encrypted with your password. No account, no cloud." },
  { icon: ListChecks, title: "Your own fields", text: "Choose what you track. The form, list, filters, and calendar adapt to it." },
  { icon: Search, title: "Find anyone fast", text: "Search every field at once, or filter and sort each column." },
  { icon: CalendarDays, title: "Calendar", text: "See visits by month, week, or day, and send them to Google Calendar." },
  { icon: History, title: "Visit history", text: "Every past visit with notes, plus the planned one, kept apart from client info." },
  { icon: CheckCircle2, title: "Visit done", text: "One click records the visit and plans the next one, for example a year later." },
  { icon: LayoutDashboard, title: "Dashboard", text: "Today's visits, the week ahead, overdue clients, and statistics." },
  { icon: Users, title: "Workspaces", text: "Separate logins and data for different businesses on one computer." },
  { icon: Archive, title: "Backups", text: "One encrypted backup file you can keep on a USB drive or cloud folder." },
  { icon: Moon, title: "Light and dark", text: "Follows your desktop or your choice, and works fully from the keyboard." },
];

const REQUIREMENTS: readonly [string, string][] = [
  ["Operating system", "Linux, 64-bit: Debian 12 or later"],
  ["Other software", "GTK 3 and WebKitGTK 4.1 from the distribution; the set-up installs them"],
  ["Disk space", "About 3 MB, plus your data"],
  ["Memory", "4 GB RAM or more recommended"],
  ["Internet", "Not needed. Only used when you open a Google Calendar link"],
  ["Administrator rights", "Not needed; installs for the current user (only the distribution's packages need them)"],
];

const SECURITY: readonly string[] = [
  "Database: SQLite with SQLCipher (AES-256)",
  "Password protection: Argon2id key derivation",
  "Recovery key shown once at account creation",
  "Automatic lock after inactivity",
];

export function AboutPage() {
  const [version, setVersion] = useState("");
  useEffect(() => {
    let live = true;
    bridge()
      .version()
      .then(
        (v) => live && setVersion(v),
        () => live && setVersion("dev"),
      );
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="mx-auto max-w-[48rem] space-y-8 p-6">
      <div className="flex items-center gap-5 rounded-xl border border-zinc-200 bg-surface p-6">
        <img src="/app-icon.svg" alt="" className="h-16 w-16" />
        <div>
          <h1 className="text-2xl font-semibold text-zinc-900">Tovarelle</h1>
          <p className="text-sm text-zinc-600">A local, encrypted client manager for small businesses.</p>
          <p className="mt-1 text-sm text-zinc-500">
            Version <span className="selectable font-medium text-zinc-800">{version}</span>
          </p>
        </div>
      </div>
      <section>
        <h2 className="mb-3 text-base font-semibold text-zinc-900">What it does</h2>
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3">
          {FEATURES.map(({ icon: Icon, title, text }) => (
            <div key={title} className="rounded-xl border border-zinc-200 bg-surface p-4">
              <div className="mb-2 flex h-8 w-8 items-center justify-center rounded-md bg-indigo-50 text-indigo-600">
                <Icon className="h-4 w-4" aria-hidden="true" />
              </div>
              <h3 className="text-sm font-semibold text-zinc-900">{title}</h3>
              <p className="mt-1 text-sm text-zinc-500">{text}</p>
            </div>
          ))}
        </div>
      </section>
      <section>
        <h2 className="mb-3 text-base font-semibold text-zinc-900">System requirements</h2>
        <dl className="space-y-2 text-sm">
          {REQUIREMENTS.map(([term, description]) => (
            <div key={term} className="flex gap-3">
              <dt className="w-44 shrink-0 text-zinc-500">{term}</dt>
              <dd className="text-zinc-800">{description}</dd>
            </div>
          ))}
        </dl>
      </section>
      <section>
        <h2 className="mb-3 text-base font-semibold text-zinc-900">Security</h2>
        <ul className="list-disc space-y-1 pl-5 text-sm text-zinc-800">
          {SECURITY.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      </section>
    </div>
  );
}
