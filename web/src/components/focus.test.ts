import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { focusStart, restoreFocus, takeFocusPlace } from "./focus";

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
