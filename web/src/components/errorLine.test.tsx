import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { ErrorText, Input, Status, useErrorLine } from ".";
import { fieldOfMessage } from "./ClientDialogFieldInput";
import { visitErrorPart } from "../lib/visitForm";
import type { Field } from "../lib/types";

afterEach(cleanup);

function Form() {
  const [error, setError] = useState("");
  const { errorId, tie } = useErrorLine(error);
  return (
    <form>
      <Input aria-label="Amount" aria-required {...tie()} />
      <Input aria-label="Unit" {...tie(false)} />
      <button type="button" onClick={() => setError(error === "First" ? "Second" : "First")}>
        Fail
      </button>
      <ErrorText id={errorId} text={error} />
    </form>
  );
}

describe("an error line and its input", () => {
  it("ties only the concerned input, and only while the error shows", () => {
    render(<Form />);
    const amount = screen.getByLabelText("Amount");
    // Untouched: required, not invalid, described by nothing.
    expect(amount.getAttribute("aria-invalid")).toBeNull();
    expect(amount.hasAttribute("required")).toBe(false);
    expect(amount.getAttribute("aria-describedby")).toBeNull();
    fireEvent.click(screen.getByText("Fail"));
    const alert = screen.getByRole("alert");
    expect(amount.getAttribute("aria-invalid")).toBe("true");
    expect(amount.getAttribute("aria-describedby")).toBe(alert.id);
    expect(screen.getByLabelText("Unit").getAttribute("aria-invalid")).toBeNull();
  });

  it("shows a new error as a new alert, so that it is announced", () => {
    render(<Form />);
    fireEvent.click(screen.getByText("Fail"));
    const first = screen.getByRole("alert");
    fireEvent.click(screen.getByText("Fail"));
    const second = screen.getByRole("alert");
    expect(second.textContent).toBe("Second");
    expect(second).not.toBe(first);
  });

  it("a status puts each new text in a new paragraph", () => {
    const { rerender } = render(<Status text="60 total" />);
    const first = screen.getByRole("status").firstElementChild;
    rerender(<Status text="9 of 60" />);
    const second = screen.getByRole("status").firstElementChild;
    expect(second?.textContent).toBe("9 of 60");
    expect(second).not.toBe(first);
    rerender(<Status text="" />);
    expect(screen.getByRole("status").childElementCount).toBe(0);
  });
});

const field = (key: string, label: string): Field =>
  ({ id: 1, key, label, kind: "text", required: false, showInList: true, options: [], position: 0, archived: false }) as Field;

describe("the field a native refusal names", () => {
  const fields = [field("f1", "Phone"), field("f2", "Phone 2"), field("f3", "Name")];
  it.each([
    ["Name is required.", "f3"],
    ["Phone must be a number.", "f1"],
    ["Phone 2 must be a valid date.", "f2"],
    ["That client no longer exists.", undefined],
    ["Names are required.", undefined],
  ])("%s → %s", (message, key) => {
    expect(fieldOfMessage(fields, message)?.key).toBe(key);
  });
});

describe("what a visit's error is about", () => {
  it.each([
    ["Enter the visit date.", "date"],
    ["Enter a valid visit date.", "date"],
    ["Comments can be at most 5000 characters.", "comment"],
  ])("%s → %s", (message, part) => {
    expect(visitErrorPart(message)).toBe(part);
  });
});
