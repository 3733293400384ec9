// The next-visit periods: chips with the default first, and a form to add one. While a
// change is being sent the controls are disabled, so no edit is made on a stale list.
import { useState, type FormEvent } from "react";
import { CalendarClock, Plus, X } from "lucide-react";
import { Button, Input, Select, cx, useErrorLine } from "../../components";
import { api, errorText } from "../../lib/api";
import { formatPeriod, periodUnitWords } from "../../lib/format";
import type { Period, PeriodUnit } from "../../lib/types";
import { SettingsSection } from "./SettingsSection";
import { addPeriodTo, makeDefault, periodUnits, removePeriod } from "./settings";

export interface PeriodsEditorProps {
  periods: Period[] | null | undefined;
  onChanged: (periods: Period[]) => void;
}

export function PeriodsEditor({ periods: given, onChanged }: PeriodsEditorProps) {
  const periods = given ?? [];
  const [amount, setAmount] = useState("6");
  const [unit, setUnit] = useState<PeriodUnit>("months");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  // Every refusal here is of the amount: out of range, or a period already in the list.
  const { errorId, tie } = useErrorLine(error);

  const send = async (next: Period[]) => {
    setError("");
    setBusy(true);
    try {
      onChanged(await api.setVisitPeriods(next));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const add = (e: FormEvent) => {
    e.preventDefault();
    const next = addPeriodTo(periods, amount, unit);
    if (typeof next === "string") setError(next);
    else void send(next);
  };

  return (
    <SettingsSection
      icon={CalendarClock}
      title="Next visit periods"
      description="When a visit is marked done, the next one is planned this long after it, e.g. +1 year or +6 months. The default is picked first."
      error={error}
      errorId={errorId}
    >
      <ul aria-label="Periods" className="flex flex-wrap gap-2">
        {periods.map((p, i) => {
          const text = formatPeriod(p.amount, p.unit);
          return (
            <li
              key={`${p.amount}-${p.unit}`}
              className={cx(
                "flex items-center gap-2 rounded-full border px-3 py-1 text-sm",
                i === 0 ? "border-indigo-300 bg-indigo-50 text-indigo-800" : "border-zinc-200 text-zinc-800",
              )}
            >
              {text}
              {i === 0 ? (
                <span className="text-xs font-medium text-indigo-600">Default</span>
              ) : (
                <>
                  <button type="button" disabled={busy} className="text-xs text-indigo-600 hover:underline disabled:opacity-50" onClick={() => void send(makeDefault(periods, i))}>
                    Make default
                  </button>
                  <button
                    type="button"
                    disabled={busy}
                    aria-label={`Remove ${text}`}
                    className="rounded-full p-0.5 text-zinc-400 hover:bg-zinc-100 hover:text-zinc-700 disabled:opacity-50"
                    onClick={() => void send(removePeriod(periods, i))}
                  >
                    <X className="h-3.5 w-3.5" aria-hidden="true" />
                  </button>
                </>
              )}
            </li>
          );
        })}
      </ul>
      <form noValidate className="flex flex-wrap items-center gap-2" onSubmit={add}>
        <Input
          type="number"
          min={1}
          max={1000}
          aria-label="New period amount"
          {...tie()}
          autoComplete="off"
          className="w-24"
          value={amount}
          disabled={busy}
          onChange={(e) => setAmount(e.target.value)}
        />
        <Select aria-label="New period unit" className="w-32" value={unit} disabled={busy} onChange={(e) => setUnit(e.target.value as PeriodUnit)}>
          {periodUnits.map((u) => (
            <option key={u} value={u}>
              {periodUnitWords[u][1]}
            </option>
          ))}
        </Select>
        <Button type="submit" variant="secondary" disabled={busy}>
          <Plus className="h-4 w-4" aria-hidden="true" /> Add period
        </Button>
      </form>
    </SettingsSection>
  );
}
