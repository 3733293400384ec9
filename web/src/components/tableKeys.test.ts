import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { controlAfter } from "./tableKeys";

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
