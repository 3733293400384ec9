import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { focusStart, keepFocus, restoreFocus, takeFocusPlace } from "./focus";

beforeAll(() => {
  // jsdom lays nothing out; every element counts as shown.
  HTMLElement.prototype.checkVisibility = () => true;
});
afterEach(() => {
  document.body.innerHTML = "";
});

function page(html: string) {
  document.body.innerHTML = html;
  return (id: string) => document.getElementById(id)!;
}

describe("restoreFocus", () => {
  // A list of rows, each a button to open and a check; the focus was on row b's check.
  const rows = `
    <button id="before">Before</button>
    <ul id="list">
      <li id="row-a"><button id="open-a">A</button><button id="done-a">✓</button></li>
      <li id="row-b"><button id="open-b">B</button><button id="done-b">✓</button></li>
      <li id="row-c"><button id="open-c">C</button><button id="done-c">✓</button></li>
    </ul>
    <button id="after">After</button>`;

  it.each<[string, string[], string | null]>([
    ["the opener is still there", [], "done-b"],
    ["the opener's row went: the next row", ["row-b"], "open-c"],
    ["only the check went: the row's other control", ["done-b"], "open-b"],
    ["the last rows went: the control before them", ["row-b", "row-c"], "done-a"],
    ["the whole list went: the next control of the page", ["list"], "after"],
    ["everything went", ["before", "list", "after"], null],
  ])("%s", (_what, removed, want) => {
    const byId = page(rows);
    byId("done-b").focus();
    const place = takeFocusPlace();
    for (const id of removed) byId(id).remove();
    expect(restoreFocus(place)).toBe(want !== null);
    expect(want === null ? document.activeElement : document.activeElement?.id).toBe(want === null ? document.body : want);
  });

  it("skips controls that are inert or out of the Tab order", () => {
    const byId = page(`<div id="box"><button id="gone">x</button><button id="skipped" tabindex="-1">y</button>
      <div inert><button id="inert">z</button></div><button id="next">n</button></div>`);
    byId("gone").focus();
    const place = takeFocusPlace();
    byId("gone").remove();
    restoreFocus(place);
    expect(document.activeElement?.id).toBe("next");
  });
});

describe("focusStart", () => {
  it.each<[string, string, string]>([
    ["a heading: it takes the focus, from script only", `<h1 id="h">Title</h1><button id="b">Go</button>`, "h"],
    ["no heading: the first control", `<p>Text</p><button id="b">Go</button>`, "b"],
  ])("%s", (_what, html, want) => {
    const byId = page(`<div id="root">${html}</div>`);
    focusStart(byId("root"));
    expect(document.activeElement?.id).toBe(want);
    if (want === "h") expect(byId("h").tabIndex).toBe(-1);
  });

  it("leaves a control that the screen focused itself", () => {
    const byId = page(`<div id="root"><h1>Title</h1><input id="field" /></div>`);
    byId("field").focus();
    focusStart(byId("root"));
    expect(document.activeElement?.id).toBe("field");
  });
});

describe("keepFocus", () => {
  let stop: () => void = () => {};
  beforeEach(() => {
    stop = keepFocus();
  });
  afterEach(() => stop());

  // The observer answers after the change, as a microtask.
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const focused = () => (document.activeElement === document.body ? "body" : document.activeElement?.id);

  const pager = `<div id="root"><main><h1 id="title">Clients</h1><input id="search" />
    <div id="pager"><span>51–60 of 60</span><button id="prev">Previous page</button><button id="next">Next page</button></div></main></div>`;
  const form = `<div id="root"><form id="form"><input id="user" /><input id="pw" /><button id="submit">Log in</button>
    <button id="forgot" type="button">Forgot your password?</button></form></div>`;

  it.each<[string, string, string, (byId: (id: string) => HTMLElement) => void, string]>([
    ["Next disabled on the last page: Previous", pager, "next", (byId) => byId("next").setAttribute("disabled", ""), "prev"],
    ["Previous disabled on the first page: Next", pager, "prev", (byId) => byId("prev").setAttribute("disabled", ""), "next"],
    ["a busy submit button: the field before it", form, "submit", (byId) => byId("submit").setAttribute("disabled", ""), "pw"],
    [
      "a clear button gone: its input",
      `<div id="root"><div><input id="filter" /><button id="clear">x</button></div><button id="other">o</button></div>`,
      "clear",
      (byId) => byId("clear").remove(),
      "filter",
    ],
    [
      "a row gone: the next row's control",
      `<div id="root"><ul id="list"><li><button id="a">A</button></li><li id="row-b"><button id="b">B</button></li><li><button id="c">C</button></li></ul></div>`,
      "b",
      (byId) => byId("row-b").remove(),
      "c",
    ],
    [
      "a row moved: the same control",
      `<div id="root"><ul id="list"><li id="row-a"><button id="a">A</button></li><li id="row-b"><button id="b">B</button></li></ul></div>`,
      "a",
      (byId) => byId("list").append(byId("row-a")),
      "a",
    ],
    [
      "a button replaced by its form: the form's first field, by their key",
      `<div id="root"><section id="s"><div id="head"><h3>Past visits</h3><button id="add" data-focus-key="add">Add past visit</button></div>
        <ol><li><button id="edit">Edit visit</button></li></ol></section></div>`,
      "add",
      (byId) => {
        byId("add").remove();
        byId("head").insertAdjacentHTML("afterend", `<form data-focus-key="add"><input id="date" /><button id="cancel">Cancel</button></form>`);
      },
      "date",
    ],
    [
      "the form's Cancel: the button again, by their key",
      `<div id="root"><section id="s"><div id="head"><h3>Past visits</h3></div><form id="f" data-focus-key="add"><input id="date" />
        <button id="cancel">Cancel</button></form><ol><li><button id="edit">Edit visit</button></li></ol></section></div>`,
      "cancel",
      (byId) => {
        byId("f").remove();
        byId("head").insertAdjacentHTML("beforeend", `<button id="add" data-focus-key="add">Add past visit</button>`);
      },
      "add",
    ],
    [
      "a row moved to another list: its counterpart there",
      `<div id="root"><ul id="active"><li id="f1"><button id="archive-1" data-focus-key="field-1">Archive</button></li>
        <li><button id="archive-2" data-focus-key="field-2">Archive</button></li></ul><ul id="archived"></ul></div>`,
      "archive-1",
      (byId) => {
        byId("f1").remove();
        byId("archived").innerHTML = `<li><button id="restore-1" data-focus-key="field-1">Restore</button></li>`;
      },
      "restore-1",
    ],
    [
      "a page replaced in the main landmark: its heading",
      `<div id="root"><nav><button id="nav">Dashboard</button></nav><main id="main"><div id="page"><button id="card">Clients</button></div></main></div>`,
      "card",
      (byId) => byId("main").replaceChildren(Object.assign(document.createElement("h1"), { id: "heading", textContent: "Clients" })),
      "heading",
    ],
    [
      "a whole screen replaced: left to the new screen",
      `<div id="root"><div id="screen"><button id="go">Log in</button></div></div>`,
      "go",
      (byId) => byId("root").replaceChildren(Object.assign(document.createElement("button"), { id: "next-screen" })),
      "body",
    ],
  ])("%s", async (_what, html, start, change, want) => {
    const byId = page(html);
    byId(start).focus();
    change(byId);
    await settle();
    expect(focused()).toBe(want);
  });

  it("gives the focus back to a submit button enabled again, unless a key was pressed meanwhile", async () => {
    // The repeat of the Enter that pressed the button is no new key.
    const cases = [
      { key: null, back: true },
      { key: new KeyboardEvent("keydown", { key: "Enter", repeat: true }), back: true },
      { key: new KeyboardEvent("keydown", { key: "a" }), back: false },
    ];
    for (const { key, back } of cases) {
      const byId = page(form);
      byId("submit").focus();
      byId("submit").setAttribute("disabled", "");
      await settle();
      expect(focused()).toBe("pw");
      if (key) window.dispatchEvent(key);
      byId("submit").removeAttribute("disabled");
      await settle();
      expect(focused()).toBe(back ? "submit" : "pw");
    }
  });

  it("leaves a focus the user moved away, and changes that concern no focused control", async () => {
    const byId = page(form);
    byId("user").focus();
    byId("user").blur(); // a click on the page's ground
    await settle();
    byId("user").remove();
    await settle();
    expect(focused()).toBe("body");

    byId("pw").focus();
    byId("forgot").remove();
    await settle();
    expect(focused()).toBe("pw");
  });
});
