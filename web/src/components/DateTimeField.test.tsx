import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { DateTimeField, type DateTimeType } from "./DateTimeField";
import { unreadableDateInput } from "./dateInputs";

afterEach(cleanup);

// The tests run under en-US: month, day, year; a 12-hour clock.
function Field({ type, start = "", onValue }: { type: DateTimeType; start?: string; onValue?: (v: string) => void }) {
  const [value, setValue] = useState(start);
  return (
    <DateTimeField
      id="f"
      type={type}
      label="Birthday"
      value={value}
      onValue={(v) => {
        setValue(v);
        onValue?.(v);
      }}
    />
  );
}

const part = (name: string) => screen.getByLabelText(`Birthday ${name}`) as HTMLInputElement;
const field = () => document.querySelector<HTMLElement>("[data-date-field]")!;
const type = (name: string, text: string) => fireEvent.change(part(name), { target: { value: text } });

describe("DateTimeField", () => {
  it.each<[DateTimeType, string[]]>([
    ["date", ["month", "day", "year"]],
    ["time", ["hour", "minutes", "AM/PM"]],
    ["datetime-local", ["month", "day", "year", "hour", "minutes", "AM/PM"]],
  ])("an empty %s field's parts are empty and named by the label, in the regional order", (kind, names) => {
    render(<Field type={kind} />);
    const boxes = [...field().querySelectorAll("input:not([aria-hidden])")] as HTMLInputElement[];
    expect(boxes.map((b) => b.getAttribute("aria-label"))).toEqual(names.map((n) => `Birthday ${n}`));
    expect(boxes.map((b) => b.value)).toEqual(names.map(() => ""));
    expect(boxes[0].id).toBe("f");
    expect(field().dataset.value).toBe("");
    expect(field().hasAttribute("data-bad-input")).toBe(false);
  });

  it("typing the digits moves from part to part and gives the date once it is whole", () => {
    const onValue = vi.fn();
    render(<Field type="date" onValue={onValue} />);
    type("month", "4"); // no month begins with 4: it is April
    expect(part("month").value).toBe("04");
    expect(document.activeElement).toBe(part("day"));
    type("day", "3");
    expect(document.activeElement).toBe(part("day")); // 3 may begin 30 or 31
    type("day", "30");
    expect(document.activeElement).toBe(part("year"));
    type("year", "202");
    expect(onValue).not.toHaveBeenCalled();
    expect(unreadableDateInput(document.body)).toBe(part("month"));
    type("year", "2024");
    expect(onValue).toHaveBeenLastCalledWith("2024-04-30");
    expect(field().dataset.value).toBe("2024-04-30");
    expect(unreadableDateInput(document.body)).toBeNull();
  });

  it.each([
    ["a day past the month's end", { month: "04", day: "31", year: "2024" }],
    ["29 February of a common year", { month: "02", day: "29", year: "1900" }],
    ["month 13", { month: "13", day: "01", year: "2024" }],
    ["day 0", { month: "01", day: "00", year: "2024" }],
    ["year 0", { month: "01", day: "01", year: "0000" }],
    ["a year of three digits", { month: "01", day: "01", year: "202" }],
  ])("%s is no date: the field is unreadable and its value empty", (_, parts) => {
    const onValue = vi.fn();
    render(<Field type="date" start="2024-01-01" onValue={onValue} />);
    for (const [name, text] of Object.entries(parts)) type(name, text);
    expect(onValue).toHaveBeenLastCalledWith("");
    expect(field().hasAttribute("data-bad-input")).toBe(true);
  });

  it("takes 29 February of a leap year, and clears to the empty text when every part is emptied", () => {
    const onValue = vi.fn();
    render(<Field type="date" start="2000-02-28" onValue={onValue} />);
    type("day", "29");
    expect(onValue).toHaveBeenLastCalledWith("2000-02-29");
    for (const name of ["month", "day", "year"]) type(name, "");
    expect(onValue).toHaveBeenLastCalledWith("");
    expect(field().hasAttribute("data-bad-input")).toBe(false);
  });

  it.each([
    ["12", "AM", "00:05"],
    ["12", "PM", "12:05"],
    ["01", "PM", "13:05"],
    ["11", "AM", "11:05"],
  ])("%s:05 %s is %s", (hour, period, value) => {
    const onValue = vi.fn();
    render(<Field type="time" onValue={onValue} />);
    type("hour", hour);
    type("minutes", "05");
    type("AM/PM", period);
    expect(onValue).toHaveBeenLastCalledWith(value);
  });

  it("shows a stored time on the 12-hour clock, and a stored date and time in both halves", () => {
    render(<Field type="datetime-local" start="2026-03-14T00:30" />);
    expect(["month", "day", "year", "hour", "minutes", "AM/PM"].map((n) => part(n).value)).toEqual(["03", "14", "2026", "12", "30", "AM"]);
    expect(field().dataset.value).toBe("2026-03-14T00:30");
  });

  it("shows a date and time that holds only a date with its time still to enter", () => {
    render(<Field type="datetime-local" start="2026-03-14" />);
    expect(["month", "day", "year", "hour"].map((n) => part(n).value)).toEqual(["03", "14", "2026", ""]);
    expect(field().hasAttribute("data-bad-input")).toBe(true);
  });

  it("takes a whole value pasted into any part", () => {
    const onValue = vi.fn();
    render(<Field type="datetime-local" onValue={onValue} />);
    type("year", "2025-12-31T23:59");
    expect(onValue).toHaveBeenLastCalledWith("2025-12-31T23:59");
    expect([part("hour").value, part("AM/PM").value]).toEqual(["11", "PM"]);
  });

  it("steps a part with the arrow keys, round its range, and moves between parts with left and right", () => {
    render(<Field type="date" start="2024-12-31" />);
    fireEvent.keyDown(part("month"), { key: "ArrowUp" });
    expect(part("month").value).toBe("01");
    fireEvent.keyDown(part("month"), { key: "ArrowDown" });
    expect(part("month").value).toBe("12");
    fireEvent.keyDown(part("day"), { key: "ArrowUp" });
    expect(part("day").value).toBe("01");
    fireEvent.keyDown(part("month"), { key: "ArrowRight" });
    expect(document.activeElement).toBe(part("day"));
    fireEvent.keyDown(part("day"), { key: "ArrowLeft" });
    expect(document.activeElement).toBe(part("month"));
    expect(field().dataset.value).toBe("2024-12-01");
  });

  it("a separator moves on from a part that holds something; Backspace in an empty part goes back", () => {
    render(<Field type="date" />);
    part("month").focus();
    expect(fireEvent.keyDown(part("month"), { key: "/" })).toBe(false);
    expect(document.activeElement).toBe(part("month"));
    type("month", "1");
    fireEvent.keyDown(part("month"), { key: "/" });
    expect([document.activeElement, part("month").value]).toEqual([part("day"), "01"]);
    fireEvent.keyDown(part("day"), { key: "Backspace" });
    expect(document.activeElement).toBe(part("month"));
    expect(fireEvent.keyDown(part("month"), { key: "x" })).toBe(false); // letters are not typed
  });

  it("takes a new value from outside, and keeps half-typed parts while the value stays empty", () => {
    const { rerender } = render(<DateTimeField id="f" type="date" label="Birthday" value="" onValue={() => {}} />);
    type("month", "05");
    rerender(<DateTimeField id="f" type="date" label="Birthday" value="" onValue={() => {}} />);
    expect(part("month").value).toBe("05");
    rerender(<DateTimeField id="f" type="date" label="Birthday" value="2023-07-08" onValue={() => {}} />);
    expect(["month", "day", "year"].map((n) => part(n).value)).toEqual(["07", "08", "2023"]);
  });

  it("gives each part the field's error tie and required mark, and disables them all", () => {
    render(<DateTimeField id="f" type="time" label="Birthday" value="" onValue={() => {}} disabled aria-required aria-invalid aria-describedby="err" />);
    for (const name of ["hour", "minutes", "AM/PM"]) {
      const box = part(name);
      expect([box.disabled, box.getAttribute("aria-required"), box.getAttribute("aria-invalid"), box.getAttribute("aria-describedby")]).toEqual([true, "true", "true", "err"]);
    }
  });

  it("a click beside the parts goes to the first empty part, else the last", () => {
    render(<Field type="date" />);
    type("month", "05");
    fireEvent.mouseDown(field());
    expect(document.activeElement).toBe(part("day"));
    type("day", "06");
    type("year", "2024");
    fireEvent.mouseDown(field().querySelector("span[aria-hidden]")!);
    expect(document.activeElement).toBe(part("year"));
  });

  it("a date chosen from the calendar fills the date and, for a date and time, starts at midnight", () => {
    const onValue = vi.fn();
    render(<Field type="datetime-local" onValue={onValue} />);
    const picker = field().querySelector<HTMLInputElement>('input[type="date"]')!;
    expect(picker.getAttribute("aria-hidden")).toBe("true");
    fireEvent.change(picker, { target: { value: "2026-05-01" } });
    expect(onValue).toHaveBeenLastCalledWith("2026-05-01T00:00");
    expect(document.activeElement).toBe(part("month"));
  });
});
