// A date, time or date-and-time field drawn by the page: one small text box per
// part (month, day, year, hour, minutes, AM/PM) in the order and with the
// separators of the user's regional settings. The web view's own date input
// shows today's date as its template and hands that template to a screen
// reader as the field's text, so an empty field would be read as a date; these
// boxes are empty while nothing is entered, and each is named by the field's
// label ("Birthday month"). The web view's calendar stays at hand: the calendar
// button opens it on a hidden native input under the field.
import type { ChangeEvent, KeyboardEvent } from "react";
import { useRef, useState } from "react";
import { CalendarDays } from "lucide-react";
import {
  isDateValue,
  kEmptyParts,
  layoutOf,
  partsOf,
  periodFor,
  stepPart,
  typedDigits,
  valueOf,
  type DateTimeType,
  type Part,
  type Parts,
} from "../lib/dateParts";
import { twoDigits } from "../lib/dateText";
import { cx } from "./cx";

export type { DateTimeType };

export interface DateTimeFieldProps {
  /** The id of the first part, which the field's label points at. */
  id: string;
  type: DateTimeType;
  /** What the parts are named by: "Birthday" gives "Birthday month", "Birthday day"… */
  label: string;
  /** YYYY-MM-DD, HH:MM or YYYY-MM-DDTHH:MM; the empty text when nothing is entered. */
  value: string;
  /** Called with the field's value whenever it changes: empty while the parts don't make one. */
  onValue: (value: string) => void;
  disabled?: boolean;
  "aria-required"?: boolean;
  "aria-invalid"?: true;
  "aria-describedby"?: string;
  className?: string;
}

const kPartName: Record<Part, string> = {
  year: "year",
  month: "month",
  day: "day",
  hour: "hour",
  minute: "minutes",
  dayPeriod: "AM/PM",
};

const kPlaceholder: Record<Part, string> = {
  year: "yyyy",
  month: "mm",
  day: "dd",
  hour: "--",
  minute: "--",
  dayPeriod: "--",
};

// Each box's width in widths of a digit: its digits once it holds any, else its
// placeholder, whose letters are wider ("mm" takes three).
const kWidthCh: Record<Exclude<Part, "dayPeriod">, { digits: number; placeholder: number }> = {
  year: { digits: 4, placeholder: 4 },
  month: { digits: 2, placeholder: 3.2 },
  day: { digits: 2, placeholder: 2.2 },
  hour: { digits: 2, placeholder: 2 },
  minute: { digits: 2, placeholder: 2 },
};

export function DateTimeField({ id, type, label, value, onValue, disabled, className, ...aria }: DateTimeFieldProps) {
  const layout = layoutOf(type);
  const [parts, setParts] = useState<Parts>(() => partsOf(type, value, layout) ?? kEmptyParts);
  // The value last handed out or taken in: a different one from outside (a suggestion,
  // a reset) replaces the parts; the empty text of half-typed parts leaves them be.
  const [known, setKnown] = useState(value);
  if (value !== known) {
    setKnown(value);
    setParts(partsOf(type, value, layout) ?? kEmptyParts);
  }
  const boxes = useRef<(HTMLInputElement | null)[]>([]);
  const picker = useRef<HTMLInputElement>(null);
  const bad = valueOf(type, parts, layout) === null;

  const update = (next: Parts) => {
    setParts(next);
    const v = valueOf(type, next, layout) ?? "";
    if (v !== known) {
      setKnown(v);
      onValue(v);
    }
  };
  const focusBox = (index: number) => {
    const box = boxes.current[index];
    if (!box) return;
    box.focus();
    box.select();
  };

  const onText = (index: number, part: Part) => (e: ChangeEvent<HTMLInputElement>) => {
    const text = e.target.value;
    // A whole value pasted or filled into any part fills them all.
    const whole = partsOf(type, text.trim(), layout);
    if (whole && text.trim() !== "") {
      update(whole);
      return;
    }
    if (part === "dayPeriod") {
      const period = periodFor(text, layout);
      if (period !== undefined) update({ ...parts, dayPeriod: period });
      return;
    }
    const typed = typedDigits(part, text, layout.hour12);
    update({ ...parts, [part]: typed.value });
    if (typed.full && index + 1 < layout.parts.length) focusBox(index + 1);
  };

  const onKey = (index: number, part: Part) => (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    const current = parts[part];
    const step = (delta: 1 | -1) => update({ ...parts, [part]: stepPart(part, parts, layout, delta, new Date().getFullYear()) });
    switch (e.key) {
      case "ArrowUp":
      case "ArrowDown":
        e.preventDefault();
        step(e.key === "ArrowUp" ? 1 : -1);
        requestAnimationFrame(() => boxes.current[index]?.select());
        return;
      case "ArrowLeft":
        e.preventDefault();
        focusBox(index - 1);
        return;
      case "ArrowRight":
        e.preventDefault();
        focusBox(index + 1);
        return;
      case "Backspace":
      case "Delete":
        if (current === "" && e.key === "Backspace") {
          e.preventDefault();
          focusBox(index - 1);
        } else if (e.currentTarget.selectionStart === 0 && e.currentTarget.selectionEnd === current.length) {
          e.preventDefault();
          update({ ...parts, [part]: "" });
        }
        return;
    }
    if (e.key.length !== 1) return;
    // A separator moves on, as in the web view's own fields.
    if (/[\s/.,:-]/.test(e.key)) {
      e.preventDefault();
      if (current === "" || index + 1 >= layout.parts.length) return;
      if (current.length === 1 && part !== "year") update({ ...parts, [part]: twoDigits(Number(current)) });
      focusBox(index + 1);
      return;
    }
    if (part === "dayPeriod") {
      e.preventDefault();
      const period = periodFor(e.key, layout);
      if (period) update({ ...parts, dayPeriod: period });
      requestAnimationFrame(() => boxes.current[index]?.select());
      return;
    }
    if (!/\d/.test(e.key)) e.preventDefault();
  };

  const openCalendar = () => {
    const p = picker.current;
    if (!p || disabled) return;
    const date = type === "date" ? valueOf(type, parts, layout) : (valueOf(type, parts, layout) ?? "").slice(0, 10);
    p.value = date ?? "";
    try {
      p.showPicker();
    } catch {
      focusBox(0);
    }
  };
  const onPicked = (picked: string) => {
    if (!isDateValue(picked)) return;
    const [year, month, day] = picked.split("-");
    const next = { ...parts, year, month, day };
    // A date picked for a date and time keeps the time, or starts at midnight.
    if (type === "datetime-local" && (next.hour === "" || next.minute === "")) {
      const midnight = partsOf("time", "00:00", layout) ?? kEmptyParts;
      Object.assign(next, { hour: midnight.hour, minute: midnight.minute, dayPeriod: midnight.dayPeriod });
    }
    update(next);
    focusBox(0);
  };

  return (
    <div
      data-date-field={type}
      data-value={valueOf(type, parts, layout) ?? ""}
      data-bad-input={bad || undefined}
      // A click beside the parts (a separator, the space after them) goes to the first
      // part still empty, else the last, as a click anywhere in a text field puts the caret in it.
      onMouseDown={(e) => {
        if (disabled || e.target instanceof HTMLInputElement || (e.target as Element).closest("button")) return;
        e.preventDefault();
        const empty = layout.parts.findIndex(({ part }) => parts[part] === "");
        focusBox(empty >= 0 ? empty : layout.parts.length - 1);
      }}
      className={cx(
        "relative flex h-9 w-full items-center rounded-md border border-zinc-300 bg-surface px-2 text-sm text-zinc-900 tabular-nums",
        "focus-within:border-indigo-500 focus-within:ring-2 focus-within:ring-indigo-500/20",
        disabled && "bg-zinc-50 text-zinc-500",
        className,
      )}
    >
      {layout.parts.map(({ part, before }, index) => {
        const chars =
          part === "dayPeriod" ? Math.max(layout.am.length, layout.pm.length, 2) * 1.3 : kWidthCh[part][parts[part] === "" ? "placeholder" : "digits"];
        return (
          <span key={part} className="flex items-center">
            {before && (
              <span aria-hidden="true" className={cx("whitespace-pre", parts[part] === "" && "text-zinc-500")}>
                {before}
              </span>
            )}
            <input
              ref={(el) => {
                boxes.current[index] = el;
              }}
              id={index === 0 ? id : undefined}
              type="text"
              inputMode={part === "dayPeriod" ? "text" : "numeric"}
              autoComplete="off"
              spellCheck={false}
              aria-label={`${label} ${kPartName[part]}`}
              {...aria}
              disabled={disabled}
              placeholder={kPlaceholder[part]}
              value={parts[part]}
              style={{ width: `calc(${chars}ch + 4px)` }}
              className={cx(
                "rounded-sm bg-transparent px-0.5 text-center caret-transparent outline-none placeholder:text-zinc-400",
                "selection:bg-transparent focus:bg-indigo-100 focus:text-zinc-900",
              )}
              onFocus={(e) => e.currentTarget.select()}
              onMouseUp={(e) => e.preventDefault()}
              onChange={onText(index, part)}
              onKeyDown={onKey(index, part)}
            />
          </span>
        );
      })}
      {type !== "time" && (
        <>
          <input
            ref={picker}
            type="date"
            tabIndex={-1}
            aria-hidden="true"
            className="pointer-events-none absolute inset-0 h-full w-full opacity-0"
            onChange={(e) => onPicked(e.target.value)}
          />
          <button
            type="button"
            tabIndex={-1}
            aria-hidden="true"
            title="Choose from a calendar"
            disabled={disabled}
            className="relative ml-auto rounded p-1 text-zinc-500 hover:bg-zinc-100 hover:text-zinc-800 disabled:pointer-events-none"
            onClick={openCalendar}
          >
            <CalendarDays className="h-4 w-4" aria-hidden="true" />
          </button>
        </>
      )}
    </div>
  );
}
