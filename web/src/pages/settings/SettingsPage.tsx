// Settings: one column of sections. The theme and the formats are page preferences;
// every other setting is stored by a native command and the page shows what it stored.
import { useState, type FormEvent } from "react";
import { Building2, Clock, DatabaseBackup, Lock, Monitor, Moon, Palette, Sun } from "lucide-react";
import { Button, Input, Select, cx, useErrorLine } from "../../components";
import { api, errorText } from "../../lib/api";
import { bridge } from "../../lib/bridge";
import { describeRejection, reportUiError } from "../../lib/errorReport";
import {
  dateFormatOptions,
  formatDate,
  formatDateTime,
  formatTime,
  setFormatPrefs,
  timeFormatOptions,
  useFormatPrefs,
  type DateFormat,
  type TimeFormat,
} from "../../lib/format";
import { readTheme, storeTheme, type Theme } from "../../lib/theme";
import type { Period } from "../../lib/types";
import { useMounted } from "../../components/useMounted";
import { DangerZone } from "./DangerZone";
import { PasswordSection } from "./PasswordSection";
import { PeriodsEditor } from "./PeriodsEditor";
import { SettingsSection } from "./SettingsSection";
import { autoLockOptions, backupFilter, saveBackup, workspaceName } from "./settings";

export interface SettingsPageProps {
  organisation: string;
  username: string;
  periods: Period[];
  onPeriodsChanged: (periods: Period[]) => void;
  autoLockMinutes: number;
  onAutoLockChanged: (minutes: number) => void;
  onOrganisationChanged: (organisation: string) => void;
  /** The session ended (a restore or a deletion): the frame refreshes its status. */
  onLocked: () => void;
}

export function SettingsPage(props: SettingsPageProps) {
  return (
    <div className="mx-auto max-w-[42rem] space-y-6 p-6">
      <h1 className="text-2xl font-semibold text-zinc-900">Settings</h1>
      <OrganisationSection organisation={props.organisation} onChanged={props.onOrganisationChanged} />
      <AppearanceSection />
      <FormatsSection />
      <PeriodsEditor periods={props.periods} onChanged={props.onPeriodsChanged} />
      <AutoLockSection minutes={props.autoLockMinutes} onChanged={props.onAutoLockChanged} />
      <BackupSection onLocked={props.onLocked} />
      <PasswordSection />
      <DangerZone name={workspaceName(props.organisation, props.username)} onLocked={props.onLocked} />
    </div>
  );
}

function OrganisationSection({ organisation, onChanged }: { organisation: string; onChanged: (name: string) => void }) {
  const [text, setText] = useState(organisation);
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  const { errorId, tie } = useErrorLine(error);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setError("");
    setSuccess("");
    try {
      onChanged(await api.setOrganisation(text));
      setSuccess("Organisation name saved.");
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  return (
    <SettingsSection icon={Building2} title="Organisation" description="Shown in the window title and the sidebar." error={error} errorId={errorId} success={success}>
      <form noValidate className="flex gap-2" onSubmit={(e) => void submit(e)}>
        <Input aria-label="Organisation name" maxLength={80} aria-required {...tie()} autoComplete="off" value={text} onChange={(e) => setText(e.target.value)} />
        <Button type="submit" disabled={text.trim() === organisation}>
          Save
        </Button>
      </form>
    </SettingsSection>
  );
}

const themes: readonly { value: Theme; label: string; icon: typeof Sun }[] = [
  { value: "system", label: "System", icon: Monitor },
  { value: "light", label: "Light", icon: Sun },
  { value: "dark", label: "Dark", icon: Moon },
];

function AppearanceSection() {
  const [theme, setTheme] = useState<Theme>(readTheme);
  return (
    <SettingsSection icon={Palette} title="Appearance" description="System follows your desktop setting.">
      <div role="group" aria-label="Theme" className="inline-flex rounded-lg border border-zinc-200 p-1">
        {themes.map(({ value, label, icon: Icon }) => (
          <button
            key={value}
            type="button"
            aria-pressed={theme === value}
            className={cx(
              "flex items-center gap-1.5 rounded-md px-3 py-1.5 text-sm",
              theme === value ? "bg-primary text-white" : "text-zinc-700 hover:bg-zinc-100",
            )}
            onClick={() => {
              setTheme(value);
              storeTheme(value);
            }}
          >
            <Icon className="h-4 w-4" aria-hidden="true" /> {label}
          </button>
        ))}
      </div>
    </SettingsSection>
  );
}

function FormatsSection() {
  const prefs = useFormatPrefs();
  const sample = new Date();
  sample.setHours(14, 30, 0, 0);
  return (
    <SettingsSection icon={Clock} title="Date and time" description="How dates and times are shown throughout the app.">
      <div className="grid gap-3 sm:grid-cols-2">
        <label className="text-sm font-medium text-zinc-800">
          Date format
          <Select className="mt-1" value={prefs.date} onChange={(e) => setFormatPrefs({ date: e.target.value as DateFormat })}>
            {dateFormatOptions.map((o) => (
              <option key={o.value} value={o.value}>
                {formatDate(sample, o.value)}
                {o.value === "system" ? " (system default)" : ""}
              </option>
            ))}
          </Select>
        </label>
        <label className="text-sm font-medium text-zinc-800">
          Time format
          <Select className="mt-1" value={prefs.time} onChange={(e) => setFormatPrefs({ time: e.target.value as TimeFormat })}>
            {timeFormatOptions.map((o) => (
              <option key={o.value} value={o.value}>
                {`${formatTime(sample, o.value)} (${o.label.toLowerCase()})`}
              </option>
            ))}
          </Select>
        </label>
      </div>
      <p className="text-sm text-zinc-700">Example: {formatDateTime(sample)}</p>
      <p className="text-xs text-zinc-500">The date pickers in the client form follow your desktop's language, not its separate format settings.</p>
    </SettingsSection>
  );
}

function AutoLockSection({ minutes, onChanged }: { minutes: number; onChanged: (minutes: number) => void }) {
  const choose = (value: number) => {
    api.setAutoLockMinutes(value).then(
      () => onChanged(value),
      (failure: unknown) => reportUiError(...describeRejection(failure)),
    );
  };
  return (
    <SettingsSection icon={Lock} title="Auto-lock" description="Lock the app after a period of inactivity.">
      {/* The label stands beside the drop-down, not around it: a label that holds
          it would name it by its own chosen option as well. */}
      <div className="text-sm font-medium text-zinc-800">
        <label htmlFor="auto-lock-minutes">Lock after</label>
        <Select
          id="auto-lock-minutes"
          className="mt-1 w-56"
          value={minutes}
          onChange={(e) => choose(Number(e.target.value))}
        >
          {autoLockOptions(minutes).map((o) => (
            <option key={o.minutes} value={o.minutes}>
              {o.label}
            </option>
          ))}
        </Select>
      </div>
    </SettingsSection>
  );
}

function BackupSection({ onLocked }: { onLocked: () => void }) {
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");

  const mounted = useMounted();
  const create = async () => {
    setError("");
    setSuccess("");
    await saveBackup({ saved: setSuccess, failed: setError }, () => mounted.current);
  };

  const restore = async () => {
    setError("");
    setSuccess("");
    try {
      const path = await bridge().openFile({ filters: [backupFilter] });
      if (!path) return;
      const confirmed = await bridge().confirm(
        "Restoring replaces all clients and fields on this computer with the backup. After restoring, log in with the password that was used when the backup was made.",
        { title: "Restore backup", kind: "warning", okLabel: "Restore", cancelLabel: "No" },
      );
      if (!confirmed) return;
      await api.importBackup(path);
      onLocked();
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  return (
    <SettingsSection
      icon={DatabaseBackup}
      title="Backup"
      description="Save an encrypted copy of all your data. Store it on a USB drive or cloud folder."
      error={error}
      success={success}
    >
      <div className="flex flex-wrap gap-2">
        <Button variant="primary" onClick={() => void create()}>
          Create backup
        </Button>
        <Button variant="secondary" onClick={() => void restore()}>
          Restore from backup
        </Button>
      </div>
    </SettingsSection>
  );
}
