// The Settings page's pure rules: the backup file name and filter, the period list edits,
// the auto-lock choices and the workspace name.
import { bridge, type DialogFilter } from "../../lib/bridge";
import { api } from "../../lib/api";
import { toIsoDate } from "../../lib/format";
import type { Period, PeriodUnit } from "../../lib/types";

export const backupFilter: DialogFilter = { name: "Tovarelle backup", extensions: ["tovarellebackup"] };

export function defaultBackupName(today: Date): string {
  return `tovarelle-backup-${toIsoDate(today)}.tovarellebackup`;
}

/** The save dialog, then export_backup: the chosen path, or null when cancelled. */
export async function saveBackup(): Promise<string | null> {
  const path = await bridge().saveFile({ defaultPath: defaultBackupName(new Date()), filters: [backupFilter] });
  if (!path) return null;
  await api.exportBackup(path);
  return path;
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
