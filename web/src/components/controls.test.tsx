import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { Button, Checkbox, ErrorText, Input, Modal, ReorderButtons } from ".";

afterEach(cleanup);

describe("controls", () => {
  it("a Button without a type does not submit its form", () => {
    const submit = vi.fn((e: Event) => e.preventDefault());
    render(
      <form onSubmit={(e) => submit(e.nativeEvent)}>
        <Button>Plain</Button>
        <Button type="submit">Send</Button>
      </form>,
    );
    fireEvent.click(screen.getByText("Plain"));
    expect(submit).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("Send"));
    expect(submit).toHaveBeenCalledTimes(1);
  });

  it("an Input always has autocomplete off", () => {
    render(<Input aria-label="x" autoComplete="on" />);
    expect(screen.getByLabelText("x").getAttribute("autocomplete")).toBe("off");
  });

  it.each([
    [0, 1, true, true],
    [0, 3, true, false],
    [1, 3, false, false],
    [2, 3, false, true],
  ])("ReorderButtons at %i of %i: up disabled %s, down disabled %s", (index, count, up, down) => {
    render(<ReorderButtons name="Phone" index={index} count={count} onMove={() => {}} />);
    expect((screen.getByLabelText("Move Phone up") as HTMLButtonElement).disabled).toBe(up);
    expect((screen.getByLabelText("Move Phone down") as HTMLButtonElement).disabled).toBe(down);
  });

  it("ErrorText takes no space when empty and is an alert otherwise", () => {
    const { container, rerender } = render(<ErrorText text="" />);
    expect(container.innerHTML).toBe("");
    rerender(<ErrorText text="Wrong username or password." />);
    expect(screen.getByRole("alert").textContent).toBe("Wrong username or password.");
  });

  it("a disabled Checkbox does not change on a click", () => {
    const change = vi.fn();
    render(<Checkbox checked={false} onChange={change} label="Keep" disabled />);
    fireEvent.click(screen.getByText("Keep"));
    expect(change).not.toHaveBeenCalled();
  });
});

describe("Modal", () => {
  // jsdom lays nothing out; every element counts as shown.
  HTMLElement.prototype.checkVisibility = () => true;

  function Two() {
    const [first, setFirst] = useState(true);
    const [second, setSecond] = useState(true);
    return (
      <>
        <Modal open={first} onClose={() => setFirst(false)} title="First">
          <input aria-label="one" />
        </Modal>
        <Modal open={second} onClose={() => setSecond(false)} title="Second">
          <input aria-label="two-a" />
          <input aria-label="two-b" />
        </Modal>
      </>
    );
  }

  it("Escape and Tab act on the dialog opened last only", () => {
    render(<Two />);
    expect(screen.getAllByRole("dialog")).toHaveLength(2);
    const b = screen.getByLabelText("two-b");
    b.focus();
    fireEvent.keyDown(window, { key: "Tab" });
    // Tab on the last focusable wraps to the first: the Close button of "Second".
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Close");
    expect(screen.getByRole("dialog", { name: "Second" }).contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(window, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(b);

    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Second" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "First" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryAllByRole("dialog")).toHaveLength(0);
  });

  // The ways the web view reports the keys: Shift+Tab from X has no key name.
  it.each([
    ["named keys", { key: "Tab" }, { key: "Escape" }],
    ["keys without a name", { key: "Unidentified", code: "Tab" }, { key: "Unidentified", code: "Escape" }],
  ])("Tab and Shift+Tab cycle inside, Escape closes: %s", (_what, tab, escape) => {
    render(<Two />);
    const [a, b] = [screen.getByLabelText("two-a"), screen.getByLabelText("two-b")];
    const close = screen.getByRole("dialog", { name: "Second" }).querySelector("button")!;
    close.focus();
    fireEvent.keyDown(window, { ...tab, shiftKey: true });
    expect(document.activeElement).toBe(b);
    fireEvent.keyDown(window, tab);
    expect(document.activeElement).toBe(close);
    // A Tab in the middle is the web view's to move.
    a.focus();
    expect(fireEvent.keyDown(window, tab)).toBe(true);
    fireEvent.keyDown(window, escape);
    expect(screen.queryByRole("dialog", { name: "Second" })).toBeNull();
  });

  it("keeps the page and the dialogs under the top one inert while open", () => {
    const root = document.body.appendChild(Object.assign(document.createElement("div"), { id: "root" }));
    render(<Two />, { container: root });
    const inert = (el: Element) => el.hasAttribute("inert");
    const layer = (name: string) => screen.getByRole("dialog", { name, hidden: true }).parentElement!;
    expect([inert(root), inert(layer("First")), inert(layer("Second"))]).toEqual([true, true, false]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect([inert(root), inert(layer("First"))]).toEqual([true, false]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(inert(root)).toBe(false);
    root.remove();
  });

  it("gives the focus to the neighbouring control when its action removed the opener", () => {
    function Rows() {
      const [rows, setRows] = useState(["a", "b", "c"]);
      const [open, setOpen] = useState<string | null>(null);
      return (
        <>
          {rows.map((r) => (
            <div key={r}>
              <button onClick={() => setOpen(r)}>Done {r}</button>
            </div>
          ))}
          <Modal open={open !== null} onClose={() => setOpen(null)} title="Visit done">
            <button
              onClick={() => {
                setRows((list) => list.filter((r) => r !== open));
                setOpen(null);
              }}
            >
              Mark as done
            </button>
          </Modal>
        </>
      );
    }
    render(<Rows />);
    const opener = screen.getByText("Done b");
    opener.focus();
    fireEvent.click(opener);
    fireEvent.click(screen.getByText("Mark as done"));
    expect(screen.queryByText("Done b")).toBeNull();
    expect(document.activeElement).toBe(screen.getByText("Done c"));
  });

  it("focuses the body's first control, else Close, and gives focus back", () => {
    function Host({ withInput }: { withInput: boolean }) {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button onClick={() => setOpen(true)}>Open</button>
          <Modal open={open} onClose={() => setOpen(false)} title="T">
            {withInput ? <input aria-label="inside" /> : <p>Nothing to focus</p>}
          </Modal>
        </>
      );
    }
    const { unmount } = render(<Host withInput={false} />);
    const opener = screen.getByText("Open");
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Close");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(document.activeElement).toBe(opener);
    unmount();

    render(<Host withInput />);
    fireEvent.click(screen.getByText("Open"));
    expect(document.activeElement?.getAttribute("aria-label")).toBe("inside");
  });

  it("closes on a press on the backdrop, not inside the dialog", () => {
    const close = vi.fn();
    render(
      <Modal open onClose={close} title="T">
        <p>Body</p>
      </Modal>,
    );
    fireEvent.mouseDown(screen.getByText("Body"));
    expect(close).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByRole("dialog").parentElement!);
    expect(close).toHaveBeenCalledTimes(1);
  });
});
