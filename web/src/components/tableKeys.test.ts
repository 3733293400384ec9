import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { controlAfter, revealBesideSticky } from "./tableKeys";

beforeAll(() => {
  // jsdom lays nothing out; every element counts as shown.
  HTMLElement.prototype.checkVisibility = () => true;
});
afterEach(() => {
  document.body.innerHTML = "";
});

describe("controlAfter", () => {
  it.each<[string, string, string]>([
    ["the first control after the table", `<div id="table"><button>row</button></div><div inert><button>x</button></div><button id="want">Next page</button>`, "want"],
    // Nothing follows: Tab from the table's last stop goes round to the page's first.
    ["with none after it, the page's first", `<button id="want">Dashboard</button><div id="table"><button>row</button></div>`, "want"],
  ])("%s", (_what, html, want) => {
    document.body.innerHTML = html;
    expect(controlAfter(document.getElementById("table")!)?.id).toBe(want);
  });
});

describe("revealBesideSticky", () => {
  // A box 600 px wide scrolled 300 px sideways; its first two columns stick at
  // its left (40 px and 200 px), the header row at its top (40 px).
  const table = `<div id="box"><table>
    <thead class="sticky"><tr><th class="sticky" id="h-select"></th><th class="sticky" id="h-name"><button id="sort-name">Name</button></th>
      <th><button id="sort-birthday">Birthday</button></th></tr></thead>
    <tbody><tr><td class="sticky" id="select"></td><td class="sticky" id="name"><button id="open">Open</button></td>
      <td><button id="done">Done</button></td></tr></tbody></table></div>`;
  const rect = (left: number, top: number, width: number, height: number) =>
    ({ left, top, right: left + width, bottom: top + height, width, height, x: left, y: top, toJSON: () => ({}) }) as DOMRect;

  it.each<[string, string, number, number]>([
    ["a header's sort button under the sticky name column comes out beside it", "sort-birthday", 150, 300 - (244 - 150)],
    ["a cell's button under it too", "done", 150, 300 - (244 - 150)],
    ["one clear of it stays", "sort-birthday", 300, 300],
    ["the sticky column's own button stays", "sort-name", 50, 300],
  ])("%s", (_what, id, left, want) => {
    document.body.innerHTML = table;
    const byId = (name: string) => document.getElementById(name)!;
    const box = byId("box");
    let scrollLeft = 300;
    Object.defineProperty(box, "scrollLeft", { get: () => scrollLeft, set: (v: number) => (scrollLeft = v) });
    Object.defineProperty(box, "clientWidth", { value: 600 });
    Object.defineProperty(box, "clientHeight", { value: 400 });
    const rects: Record<string, DOMRect> = {
      box: rect(0, 0, 600, 400),
      "h-select": rect(0, 0, 40, 40),
      "h-name": rect(40, 0, 200, 40),
      select: rect(0, 40, 40, 40),
      name: rect(40, 40, 200, 40),
      [id]: rect(left, id === "done" ? 50 : 8, 80, 24),
    };
    for (const [name, r] of Object.entries(rects)) byId(name).getBoundingClientRect = () => r;
    document.querySelector("thead")!.getBoundingClientRect = () => rect(0, 0, 600, 40);
    revealBesideSticky(box, byId(id));
    expect(scrollLeft).toBe(want);
  });
});
