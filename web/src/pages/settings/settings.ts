// The Settings page's pure rules: the backup file name and filter, the period list edits,
// the auto-lock choices and the workspace name.
import { bridge, type DialogFilter } from "../../lib/bridge";
import { api, errorText } from "../../lib/api";
import { holdNotice } from "../../lib/heldNotices";
import { toIsoDate } from "../../lib/format";
import type { Period, PeriodUnit } from "../../lib/types";

export const backupFilter: DialogFilter = { name: "Tovarelle backup", extensions: ["tovarellebackup"] };

export function defaultBackupName(today: Date): string {
  return `tovarelle-backup-${toIsoDate(today)}.tovarellebackup`;
}

/**
 * The save dialog, then export_backup; its outcome goes to `show` (a success
 * or a failure), nothing when the dialog is cancelled. A backup still being
 * written when a lock takes its screen away (`live()` false by the answer) has
 * its outcome said after the next sign-in instead.
 */
export async function saveBackup(show: { saved: (text: string) => void; failed: (text: string) => void }, live: () => boolean): Promise<void> {
  let path: string | null = null;
  try {
    path = await bridge().saveFile({ defaultPath: defaultBackupName(new Date()), filters: [backupFilter] });
    if (!path) return;
    await api.exportBackup(path);
  } catch (failure) {
    const text = errorText(failure);
    if (live()) show.failed(text);
    else holdNotice(path ? `The backup to ${path} was not saved: ${text}` : text);
    return;
  }
  const text = `Backup saved to ${path}`;
  if (live()) show.saved(text);
  else holdNotice(text);
}

export const periodUnits: readonly PeriodUnit[] = ["days", "weeks", "months", "years"];

/** The list with a new period added last, or the page's own message. */
export function addPeriodTo(periods: readonly Period[], amountText: string, unit: PeriodUnit): Period[] | string {
  const amount = Number(amountText);
  if (amountText.trim() === "" || !Number.isInteger(amount) || amount < 1 || amount > 1000)
    return "Enter a whole number from 1 to 1000.";
  if (periods.some((p) => p.amount === amount && p.unit === unit)) return "That period is already in the list.";
  return [...periods, { amount, unit }];
}

export function makeDefault(periods: readonly Period[], index: number): Period[] {
  return [periods[index], ...periods.filter((_, i) => i !== index)];
}

export function removePeriod(periods: readonly Period[], index: number): Period[] {
  return periods.filter((_, i) => i !== index);
}

export const autoLockChoices: readonly { minutes: number; label: string }[] = [
  ...[5, 10, 15, 30, 60].map((m) => ({ minutes: m, label: `After ${m} minutes` })),
  { minutes: 0, label: "Never" },
];

/** The choices, with a stored value outside them shown as one more. */
export function autoLockOptions(current: number): readonly { minutes: number; label: string }[] {
  if (autoLockChoices.some((c) => c.minutes === current)) return autoLockChoices;
  return [...autoLockChoices.slice(0, -1), { minutes: current, label: `After ${current} minutes` }, autoLockChoices.at(-1)!]
    .sort((a, b) => (a.minutes || Infinity) - (b.minutes || Infinity));
}

/** The name typed to confirm a deletion: the organisation, else the username. */
export function workspaceName(organisation: string, username: string): string {
  return organisation.trim() || username.trim();
}
