// The Help page's texts and computations.
import type { ErrorEntry } from "../../lib/types";

export const LOGIN_EVENT_LABELS: Record<string, { label: string; warning: boolean }> = {
  created: { label: "Workspace created", warning: false },
  login: { label: "Logged in", warning: false },
  failed: { label: "Failed login attempt", warning: true },
  locked: { label: "Locked", warning: false },
  auto_locked: { label: "Locked automatically after inactivity", warning: false },
  locked_windows: { label: "Locked because the computer was locked", warning: false },
  locked_sleep: { label: "Locked after the computer woke from sleep", warning: false },
  recovered: { label: "Password reset with recovery key", warning: false },
  recovery_failed: { label: "Wrong recovery key entered", warning: true },
  password_changed: { label: "Password changed", warning: false },
  restored: { label: "Restored from backup", warning: false },
  delete_failed: { label: "Wrong password when trying to delete the workspace", warning: true },
};

/** An unknown word is shown as itself, without warning. */
export function loginEventLabel(event: string): { label: string; warning: boolean } {
  return Object.hasOwn(LOGIN_EVENT_LABELS, event) ? LOGIN_EVENT_LABELS[event] : { label: event, warning: false };
}

export const kWeekMs = 604_800_000;
export const kHistoryRows = 15;

/** Failed sign-ins less than 7 days before now; other failures don't count. */
export function recentFailedLogins(events: readonly { at: number; event: string }[], now: number): number {
  return events.filter((e) => e.event === "failed" && e.at > now - kWeekMs).length;
}

export function failedLoginsText(count: number): string {
  return `${count} failed login ${count === 1 ? "attempt" : "attempts"} in the last 7 days.`;
}

/** The entries as "Copy all" writes them, in the shown order. */
export function errorLogText(entries: readonly ErrorEntry[]): string {
  return entries
    .map((e) => {
      const head = `${new Date(e.at).toISOString()} [${e.source}] ${e.message}`;
      return e.detail ? `${head}\n${e.detail}` : head;
    })
    .join("\n\n");
}

export const HELP_TOPICS: readonly { question: string; answer: string }[] = [
  {
    question: "How do I add or change the information I keep about clients?",
    answer:
      "Go to Fields. Add a field, rename it, change its order, or archive it. Archiving hides a field everywhere but keeps its data, so you can restore it later.",
  },
  {
    question: "Where are visits kept?",
    answer:
      "Visits aren't client fields. Open a client and go to History: it shows the planned visit and every past visit, each with a comment. Plan, change, or cancel the next visit there, or add past visits. The client list's Last visit and Next visit columns come from it.",
  },
  {
    question: "How do appointments get on the calendar?",
    answer:
      "Every client's planned visit appears there. Click an appointment to open the client, or click an empty day to add a new client with a first visit on that day.",
  },
  {
    question: 'What does "Visit done" do?',
    answer:
      'It moves the planned visit into the history with your comment and plans the next one, for example 1 year later, in one step. Use the Done button next to a due visit in the client list, the ✓ on the dashboard, or "Visit done" in the client window. The choices of period are under Settings → Next visit periods.',
  },
  {
    question: "How do I add an appointment to Google Calendar?",
    answer:
      "In the client list, click a client's next visit. Google Calendar opens in your browser with the event filled in; click Save there.",
  },
  {
    question: "How do I delete several clients at once?",
    answer:
      "Tick the boxes on the left of the client list (the box in the header selects everything that matches your search and filters), then click Delete.",
  },
  {
    question: "How do I back up my data?",
    answer:
      "Settings → Backup → Create backup. Keep the file on a USB drive or a cloud folder. A backup can only be opened with this workspace's password or recovery key.",
  },
  {
    question: "I forgot my password.",
    answer:
      'On the login screen, click "Forgot your password?" and enter the recovery key you saved when the workspace was created. Without the password or the recovery key the data can\'t be recovered, not even by the developer.',
  },
];
