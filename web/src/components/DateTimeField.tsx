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
import { daysInMonth } from "../lib/csvValues";
import { cx } from "./cx";

export type DateTimeType = "date" | "time" | "datetime-local";

type Part = "year" | "month" | "day" | "hour" | "minute" | "dayPeriod";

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

interface Layout {
  parts: { part: Part; before: string }[];
  hour12: boolean;
  am: string;
  pm: string;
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

const layouts = new Map<DateTimeType, Layout>();

/** The parts of `type` in the regional order, each with the separator written before it. */
function layoutOf(type: DateTimeType): Layout {
  const known = layouts.get(type);
  if (known) return known;
  const sample = new Date(2001, 10, 22, 13, 5);
  const datePart = type === "time" ? undefined : { year: "numeric", month: "2-digit", day: "2-digit" } as const;
  const timePart = type === "date" ? undefined : { hour: "numeric", minute: "2-digit" } as const;
  const format = new Intl.DateTimeFormat(undefined, { ...datePart, ...timePart });
  const hour12 = !!timePart && /^h1[12]$/.test(format.resolvedOptions().hourCycle ?? "");
  const parts: Layout["parts"] = [];
  let before = "";
  for (const p of format.formatToParts(sample)) {
    if (p.type === "literal") before += p.value;
    else if (["year", "month", "day", "hour", "minute", "dayPeriod"].includes(p.type)) {
      parts.push({ part: p.type as Part, before: parts.length ? before : "" });
      before = "";
    }
  }
  const period = (hour: number) =>
    new Intl.DateTimeFormat(undefined, { hour: "numeric", hour12: true }).formatToParts(new Date(2001, 0, 1, hour)).find((p) => p.type === "dayPeriod")?.value ?? (hour < 12 ? "AM" : "PM");
  const layout = { parts: hour12 ? parts : parts.filter((p) => p.part !== "dayPeriod"), hour12, am: period(1), pm: period(13) };
  layouts.set(type, layout);
  return layout;
}

type Parts = Record<Part, string>;

const kEmpty: Parts = { year: "", month: "", day: "", hour: "", minute: "", dayPeriod: "" };

const kDateValue = /^(\d{4})-(\d{2})-(\d{2})$/;
const kTimeValue = /^(\d{2}):(\d{2})(?::\d{2}(?:\.\d+)?)?$/;

/** The parts a value of the field gives; a value of another shape gives none. */
function partsOf(type: DateTimeType, value: string, layout: Layout): Parts | null {
  if (value === "") return kEmpty;
  let date = "";
  let time = "";
  if (type === "date") date = value;
  else if (type === "time") time = value;
  else [date, time] = value.split(/[T ]/);
  const d = date ? kDateValue.exec(date) : null;
  const t = time ? kTimeValue.exec(time) : null;
  // A date and time holding only a date shows that date, its time still to be entered.
  if ((type !== "time" && !d) || (type === "time" && !t) || (type === "datetime-local" && time && !t)) return null;
  const parts = { ...kEmpty };
  if (d) Object.assign(parts, { year: d[1], month: d[2], day: d[3] });
  if (t) {
    const hour = Number(t[1]);
    parts.minute = t[2];
    if (layout.hour12) {
      parts.hour = two(hour % 12 === 0 ? 12 : hour % 12);
      parts.dayPeriod = hour < 12 ? layout.am : layout.pm;
    } else parts.hour = t[1];
  }
  return parts;
}

const two = (n: number) => String(n).padStart(2, "0");

/**
 * The field's value from its parts: the empty text when all are empty, null
 * when some are entered but they make no date or time (the web view's
 * "bad input": a save must not take such a field for an empty one).
 */
function valueOf(type: DateTimeType, parts: Parts, layout: Layout): string | null {
  const used = layout.parts.map((p) => parts[p.part]);
  if (used.every((v) => v === "")) return "";
  if (used.some((v) => v === "")) return null;
  let date = "";
  let time = "";
  if (type !== "time") {
    const [y, m, d] = [Number(parts.year), Number(parts.month), Number(parts.day)];
    // The year in four digits: "202" is a year still being typed, not the year 202.
    if (parts.year.length !== 4 || y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return null;
    date = `${String(y).padStart(4, "0")}-${two(m)}-${two(d)}`;
  }
  if (type !== "date") {
    let h = Number(parts.hour);
    const min = Number(parts.minute);
    if (layout.hour12) {
      if (h < 1 || h > 12) return null;
      h = (h % 12) + (parts.dayPeriod === layout.pm ? 12 : 0);
    } else if (h > 23) return null;
    if (min > 59) return null;
    time = `${two(h)}:${two(min)}`;
  }
  return type === "date" ? date : type === "time" ? time : `${date}T${time}`;
}

/** How many digits a part holds, and the highest digit that can begin a two-digit value. */
function digitsOf(part: Part, hour12: boolean): { length: number; firstMax: number } {
  switch (part) {
    case "year":
      return { length: 4, firstMax: 9 };
    case "month":
      return { length: 2, firstMax: 1 };
    case "day":
      return { length: 2, firstMax: 3 };
    case "hour":
      return { length: 2, firstMax: hour12 ? 1 : 2 };
    default:
      return { length: 2, firstMax: 5 };
  }
}

/** The range the arrow keys step a part through. */
function rangeOf(part: Part, parts: Parts, hour12: boolean): [number, number] {
  switch (part) {
    case "month":
      return [1, 12];
    case "day":
      return [1, parts.month ? daysInMonth(Number(parts.year) || 2000, Number(parts.month) || 1) : 31];
    case "hour":
      return hour12 ? [1, 12] : [0, 23];
    default:
      return [0, 59];
  }
}

export function DateTimeField({ id, type, label, value, onValue, disabled, className, ...aria }: DateTimeFieldProps) {
  const layout = layoutOf(type);
  const [parts, setParts] = useState<Parts>(() => partsOf(type, value, layout) ?? kEmpty);
  // The value last handed out or taken in: a different one from outside (a suggestion,
  // a reset) replaces the parts; the empty text of half-typed parts leaves them be.
  const [known, setKnown] = useState(value);
  if (value !== known) {
    setKnown(value);
    setParts(partsOf(type, value, layout) ?? kEmpty);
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
      const t = text.trim().toLowerCase();
      const period = t === "" ? "" : [layout.am, layout.pm].find((p) => p.toLowerCase().startsWith(t));
      if (period !== undefined) update({ ...parts, dayPeriod: period });
      return;
    }
    const { length, firstMax } = digitsOf(part, layout.hour12);
    let digits = text.replace(/\D/g, "");
    if (digits.length > length) digits = digits.slice(-length);
    const full = digits.length === length || (length === 2 && digits.length === 1 && Number(digits) > firstMax);
    update({ ...parts, [part]: full && length === 2 ? two(Number(digits)) : digits });
    if (full && digits !== "" && index + 1 < layout.parts.length) focusBox(index + 1);
  };

  const onKey = (index: number, part: Part) => (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    const current = parts[part];
    const step = (delta: 1 | -1) => {
      if (part === "dayPeriod") {
        update({ ...parts, dayPeriod: current === layout.am ? layout.pm : layout.am });
        return;
      }
      if (part === "year") {
        const y = current === "" ? new Date().getFullYear() : Math.min(9999, Math.max(1, Number(current) + delta));
        update({ ...parts, year: String(y).padStart(4, "0") });
        return;
      }
      const [lo, hi] = rangeOf(part, parts, layout.hour12);
      const n = current === "" ? (delta > 0 ? lo : hi) : Number(current) + delta;
      update({ ...parts, [part]: two(n > hi ? lo : n < lo ? hi : n) });
    };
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
      if (current.length === 1 && part !== "year") update({ ...parts, [part]: two(Number(current)) });
      focusBox(index + 1);
      return;
    }
    if (part === "dayPeriod") {
      e.preventDefault();
      const k = e.key.toLowerCase();
      if (layout.am.toLowerCase().startsWith(k)) update({ ...parts, dayPeriod: layout.am });
      else if (layout.pm.toLowerCase().startsWith(k)) update({ ...parts, dayPeriod: layout.pm });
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
    if (!kDateValue.test(picked)) return;
    const [year, month, day] = picked.split("-");
    const next = { ...parts, year, month, day };
    // A date picked for a date and time keeps the time, or starts at midnight.
    if (type === "datetime-local" && (next.hour === "" || next.minute === "")) {
      const midnight = partsOf("time", "00:00", layout) ?? kEmpty;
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
