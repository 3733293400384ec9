// End-to-end flows of the client list, the client and visit dialogs and the
// calendar: the built page in Chromium against the real native side.
import assert from "node:assert/strict";
import { installProbe, summary, typeAndMeasure } from "./clients-perf.mjs";

const kFields = [
  { label: "Name", kind: "text", required: true, showInList: true, options: [] },
  { label: "Phone", kind: "phone", required: false, showInList: true, options: [] },
  {
    label: "Status",
    kind: "select",
    required: false,
    showInList: true,
    options: [
      { value: "Active", color: "green" },
      { value: "Paused", color: "amber" },
    ],
  },
];
// Keys of the fields above, in the order complete_setup gives them ids.
const kName = "f1";

// A field's value; a date or time field's is its whole value, held beside its parts (a
// date or time field is found by its first part: "Date month", "Time hour").
const fieldValue = (input) => input.evaluate((el) => el.closest("[data-date-field]")?.dataset.value ?? el.value);
const kPhone = "f2";
const kStatus = "f3";

const kVisitCommands = ["list_visits", "plan_visit", "complete_visit"];
const kShellCommands = ["app_status", "create_account", "complete_setup", "get_fields", "list_clients", "get_settings"];

const heading = (w, name) => w.page.getByRole("heading", { name, exact: true });
const button = (w, name) => w.page.getByRole("button", { name, exact: true });
const dialog = (w, name) => w.page.getByRole("dialog", { name, exact: true });

async function visible(locator, timeout = 15_000) {
  await locator.first().waitFor({ state: "visible", timeout });
}

async function gone(locator, timeout = 15_000) {
  await locator.first().waitFor({ state: "hidden", timeout });
}

function isoDate(date) {
  const two = (n) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

function daysFromToday(days) {
  const now = new Date();
  return isoDate(new Date(now.getFullYear(), now.getMonth(), now.getDate() + days));
}

/** A set-up workspace, open, with the given clients saved through the native side. */
async function workspace(w, clients = []) {
  await w.pipe.ok("create_account", { organisation: "Acme Studio", username: "anna", password: "correct horse battery" });
  await w.pipe.ok("complete_setup", { fields: kFields });
  const saved = [];
  for (const values of clients) saved.push(await w.pipe.ok("save_client", { id: null, values }));
  return saved;
}

async function openClients(w) {
  await w.goto();
  await button(w, "Clients").click();
  await visible(heading(w, "Clients"));
}

/** The names in the table's rows, top to bottom. */
async function shownNames(w) {
  const labels = await w.page
    .getByRole("table", { name: "Clients" })
    .getByRole("button", { name: /^Open / })
    .evaluateAll((buttons) => buttons.map((b) => b.getAttribute("aria-label")));
  return labels.map((label) => label.slice("Open ".length));
}

export const clientFlows = [
  {
    name: "add a client, plan a visit, mark it done and see the next one planned",
    needs: [...kShellCommands, "save_client", ...kVisitCommands],
    async run(w) {
      await workspace(w);
      await openClients(w);
      await visible(w.page.getByText("Add your first client"));
      assert.equal(await button(w, "New client").count(), 2, "the header's button and the empty state's");
      await button(w, "New client").last().click();
      const adding = dialog(w, "New client");
      await adding.getByLabel(/^Name/).fill("Anna Berg");
      await adding.getByLabel("Phone").fill("+371 2000 1234");
      await adding.getByLabel("Status").selectOption("Active");
      await button(w, "Add client").click();
      await gone(adding);
      await visible(w.page.getByText("1 total"));
      const [client] = await w.pipe.ok("list_clients");
      assert.deepEqual([client[kName], client[kPhone], client[kStatus], client.nextVisit], ["Anna Berg", "+371 2000 1234", "Active", null]);

      // Plan a visit for yesterday from the History tab.
      const yesterday = daysFromToday(-1);
      await button(w, "Open Anna Berg").click();
      const editing = dialog(w, "Anna Berg");
      await editing.getByRole("tab", { name: "History (0)" }).click();
      await editing.getByRole("button", { name: "Plan a visit", exact: true }).click();
      const plan = editing.getByRole("form", { name: "Plan a visit" });
      await plan.getByLabel("Date month", { exact: true }).fill(yesterday);
      await plan.getByLabel("Time hour", { exact: true }).fill("10:30");
      await plan.getByRole("button", { name: "Plan visit" }).click();
      await visible(editing.getByRole("tab", { name: "History (1)" }));
      await visible(editing.getByText("(overdue)"));
      await editing.getByRole("button", { name: "Close", exact: true }).first().click();
      await gone(editing);

      // "Done" in the list records it and plans the next one a year on.
      await w.page.getByRole("button", { name: /^Mark visit on .+ as done$/ }).click();
      const done = dialog(w, "Visit done: Anna Berg");
      assert.equal(await fieldValue(done.getByLabel("Visit date month", { exact: true })), yesterday);
      assert.equal(await fieldValue(done.getByLabel("Time hour", { exact: true })), "10:30");
      const nextYear = `${Number(yesterday.slice(0, 4)) + 1}${yesterday.slice(4)}`;
      assert.equal(await fieldValue(done.getByLabel("Next visit date month")), nextYear.endsWith("-02-29") ? nextYear.replace("-29", "-28") : nextYear);
      await done.getByLabel("Comment").fill("Changed the filter\nNext time: the belt");
      await button(w, "Mark as done").click();
      await gone(done);
      await gone(w.page.getByRole("button", { name: /^Mark visit on .+ as done$/ }));

      const visits = await w.pipe.ok("list_visits", { clientId: client.id });
      assert.deepEqual(
        visits.map((v) => [v.planned, v.at.slice(5), v.comment]),
        [
          [true, `${yesterday.slice(5)}T10:30`.replace("02-29", "02-28"), null],
          [false, `${yesterday.slice(5)}T10:30`, "Changed the filter\nNext time: the belt"],
        ],
      );
      // The list shows the new next visit straight from the answer.
      const [after] = await w.pipe.ok("list_clients");
      assert.equal(after.lastVisit, `${yesterday}T10:30`);
      await button(w, "Open Anna Berg").click();
      await visible(dialog(w, "Anna Berg").getByRole("tab", { name: "History (2)" }));
      assert.equal(w.callsOf("list_clients").length, 1, "changes came from the answers, not a reload");
    },
  },
  {
    name: "filter and sort the client list",
    needs: [...kShellCommands, "save_client"],
    async run(w) {
      await workspace(w, [
        { [kName]: "banana Berg", [kPhone]: "0555-123", [kStatus]: "Active" },
        { [kName]: "Cherry", [kPhone]: "0666-999", [kStatus]: "Paused" },
        { [kName]: "apple Ozola", [kStatus]: "Paused" },
        { [kName]: "Date Berg", [kPhone]: "+371 555 12" },
      ]);
      await openClients(w);
      await visible(w.page.getByText("4 total"));
      assert.deepEqual(await shownNames(w), ["Date Berg", "apple Ozola", "Cherry", "banana Berg"]);

      await w.page.getByLabel("Search clients").fill("  BERG ");
      await visible(w.page.getByText("2 of 4"));
      assert.deepEqual(await shownNames(w), ["Date Berg", "banana Berg"]);
      await button(w, "Clear search").click();

      await button(w, "Advanced filters").click();
      await w.page.getByLabel("Filter Status").selectOption("Paused");
      assert.deepEqual(await shownNames(w), ["apple Ozola", "Cherry"]);
      await w.page.getByLabel("Filter Status").selectOption("__empty__");
      assert.deepEqual(await shownNames(w), ["Date Berg"]);
      await w.page.getByLabel("Filter Status").selectOption("");
      // Phone digits compare without blanks and hyphens.
      await w.page.getByLabel("Filter Phone").fill("555 12");
      assert.deepEqual(await shownNames(w), ["Date Berg", "banana Berg"]);
      await button(w, "Clear all").first().click();
      await visible(w.page.getByText("4 total"));

      // Ascending, then descending; a client without a phone stays last.
      const name = w.page.getByRole("columnheader", { name: "Name" });
      await button(w, "Name").click();
      assert.equal(await name.getAttribute("aria-sort"), "ascending");
      assert.deepEqual(await shownNames(w), ["apple Ozola", "banana Berg", "Cherry", "Date Berg"]);
      await button(w, "Name").click();
      assert.equal(await name.getAttribute("aria-sort"), "descending");
      assert.deepEqual(await shownNames(w), ["Date Berg", "Cherry", "banana Berg", "apple Ozola"]);
      await button(w, "Name").click();
      // Phones descending by character code ("+" before digits); the one without stays last.
      await button(w, "Phone").click();
      await button(w, "Phone").click();
      assert.deepEqual(await shownNames(w), ["Cherry", "banana Berg", "Date Berg", "apple Ozola"]);
    },
  },
  {
    name: "delete two clients",
    needs: [...kShellCommands, "save_client", "delete_clients"],
    async run(w) {
      await workspace(w, ["Anna", "Karl", "Liga", "Mara"].map((n) => ({ [kName]: n })));
      await openClients(w);
      await w.page.getByLabel("Select Karl").check();
      await w.page.getByLabel("Select Mara").check();
      await visible(w.page.getByText("2 selected"));
      await button(w, "Delete").click();
      await visible(w.page.getByText("2 total"));
      const confirm = w.ops.find((o) => o.name === "dialog.confirm");
      assert.deepEqual(confirm.args, {
        title: "Delete clients",
        kind: "warning",
        okLabel: "Delete 2",
        cancelLabel: "No",
        text: "Delete 2 clients? This can't be undone.",
      });
      assert.deepEqual(await shownNames(w), ["Liga", "Anna"]);
      const left = await w.pipe.ok("list_clients");
      assert.deepEqual(left.map((c) => c[kName]), ["Liga", "Anna"]);
      assert.equal(await w.page.getByText(/selected$/).count(), 0);
    },
  },
  {
    name: "open the calendar, click an event and a free day",
    needs: [...kShellCommands, "save_client", "plan_visit"],
    async run(w) {
      const [anna] = await workspace(w, [{ [kName]: "Anna Berg", [kStatus]: "Paused" }]);
      const today = daysFromToday(0);
      await w.pipe.ok("plan_visit", { clientId: anna.id, at: `${today}T10:00` });
      await w.page.addInitScript(() => localStorage.setItem("tovarelle.timeFormat", "24h"));
      await w.goto();
      // The calendar's script is its own chunk, loaded when the page is first chosen.
      const sidebarCalendar = w.page.getByRole("navigation").getByRole("button", { name: "Calendar", exact: true });
      await visible(sidebarCalendar);
      const scripts = () =>
        w.page.evaluate(() =>
          performance.getEntriesByType("resource").map((e) => new URL(e.name).pathname).filter((p) => p.endsWith(".js")),
        );
      assert.deepEqual((await scripts()).filter((p) => p.includes("CalendarPage")), []);
      await sidebarCalendar.click();
      const event = w.page.locator(".fc-event").filter({ hasText: "Anna Berg" });
      await visible(event);
      assert.equal((await scripts()).filter((p) => /^\/assets\/CalendarPage-[\w-]+\.js$/.test(p)).length, 1);
      // The name first, so that a narrow cell still shows whom the visit is for.
      assert.match(await event.textContent(), /^(Overdue:)?Anna Berg\s*10:00$/);
      // Coloured by the status's option.
      const color = await event.evaluate((el) => getComputedStyle(el.querySelector(".fc-daygrid-event-dot") ?? el).borderColor);
      assert.equal(color, "rgb(217, 119, 6)");
      await event.click();
      const editing = dialog(w, "Anna Berg");
      await visible(editing);
      await w.page.keyboard.press("Escape");
      await gone(editing);

      // A free day of the shown month starts a new client with its first visit.
      const free = today.slice(8) === "15" ? `${today.slice(0, 8)}16` : `${today.slice(0, 8)}15`;
      await w.page.locator(`.fc-daygrid-day[data-date="${free}"] .fc-daygrid-day-frame`).click();
      const adding = dialog(w, "New client");
      await visible(adding);
      assert.equal(await fieldValue(adding.getByLabel("Date month", { exact: true })), free);
      assert.equal(await fieldValue(adding.getByLabel("Time hour", { exact: true })), "09:00");
      await adding.getByLabel(/^Name/).fill("Karl");
      await button(w, "Add client").click();
      await gone(adding);
      await visible(w.page.locator(".fc-event").filter({ hasText: "Karl" }));
      const karl = (await w.pipe.ok("list_clients")).find((c) => c[kName] === "Karl");
      assert.equal(karl.nextVisit, `${free}T09:00`);

      // The week grid: a click on 14:30 prefills that time.
      await button(w, "Week").click();
      await visible(w.page.locator(".fc-timegrid"));
      // The 24-hour preference: two-digit hours without AM or PM.
      const labels = await w.page.locator(".fc-timegrid-slot-label-cushion").allTextContents();
      assert.deepEqual(labels.slice(0, 3), ["06:00", "07:00", "08:00"]);
      const slot = w.page.locator('.fc-timegrid-slot-lane[data-time="14:30:00"]');
      await slot.scrollIntoViewIfNeeded();
      await slot.click({ position: { x: 5, y: 5 } });
      const timed = dialog(w, "New client");
      assert.equal(await fieldValue(timed.getByLabel("Time hour", { exact: true })), "14:30");
      await w.page.keyboard.press("Escape");
    },
  },
  {
    name: "a crowded day in the calendar: four visits drawn, the more link counts and lists the rest",
    needs: [...kShellCommands, "import_clients"],
    async run(w) {
      await workspace(w);
      const two = (n) => String(n).padStart(2, "0");
      const today = daysFromToday(0);
      const wholeDay = "ABCDEFGHIJ".split("").map((letter) => `Day ${letter}`);
      const timed = Array.from({ length: 30 }, (_, i) => [`Visitor ${two(i + 1)}`, `${two(8 + Math.floor(i / 4))}:${two((i % 4) * 15)}`]);
      // Given in reverse, so that the order drawn is the view's and not the list's.
      const rows = [
        ...wholeDay.map((name) => ({ name, at: today })),
        ...timed.map(([name, time]) => ({ name, at: `${today}T${time}` })),
        { name: "Elsewhere", at: daysFromToday(today.endsWith("-01") ? 1 : -1) },
      ]
        .reverse()
        .map(({ name, at }, i) => ({ line: i + 2, values: { [kName]: name }, lastVisit: null, nextVisit: at }));
      assert.equal((await w.pipe.ok("import_clients", { rows })).imported, 41);
      await w.goto();
      await w.page.getByRole("navigation").getByRole("button", { name: "Calendar", exact: true }).click();

      const cell = w.page.locator(`.fc-daygrid-day[data-date="${today}"]`);
      const more = cell.locator(".fc-more-link");
      await visible(more);
      const drawn = (scope) =>
        scope.locator(".fc-event").evaluateAll((events) =>
          events.filter((e) => getComputedStyle(e).visibility !== "hidden").map((e) => e.querySelector(".fc-event-title").textContent),
        );
      assert.deepEqual(await drawn(cell), wholeDay.slice(0, 4));
      // The hidden ones are not built one by one: one beyond the limit makes the view draw its link.
      assert.equal(await cell.locator(".fc-event").count(), 5);
      assert.equal(await more.textContent(), "+36 more");
      assert.equal(await more.getAttribute("title"), "Show 36 more events");
      assert.equal(await more.getAttribute("role"), "button");

      // Its pop-up lists the whole day in the view's order.
      await more.click();
      const popover = w.page.locator(".fc-popover");
      await visible(popover);
      await w.page.waitForFunction(() => document.querySelectorAll(".fc-popover .fc-event").length === 40);
      assert.deepEqual(await drawn(popover), [...wholeDay, ...timed.map(([name]) => name)]);
      await popover.locator(".fc-event").filter({ hasText: "Visitor 30" }).click();
      const editing = dialog(w, "Visitor 30");
      await visible(editing);
      assert.equal(await popover.count(), 0, "the pop-up closes under the dialog");
      await w.page.keyboard.press("Escape");
      await gone(editing);

      // The week grid: the all-day row has the limit; of the timed visits as
      // many side by side as can be read, the rest behind their hour's link,
      // which counts them itself.
      await button(w, "Week").click();
      await visible(w.page.locator(".fc-timegrid"));
      const allDayCell = w.page.locator(`.fc-timegrid .fc-daygrid-day[data-date="${today}"]`);
      assert.deepEqual(await drawn(allDayCell), wholeDay.slice(0, 4));
      assert.equal(await allDayCell.locator(".fc-more-link").textContent(), "+6 more");
      const column = w.page.locator(`.fc-timegrid-col[data-date="${today}"]`);
      const slots = await column.locator(".fc-event-title").allTextContents();
      const links = await column.locator(".fc-timegrid-more-link").allTextContents();
      const behind = links.reduce((n, text) => n + Number(/^\+(\d+)/.exec(text)[1]), 0);
      assert.ok(slots.length > 0 && links.length > 0, `${slots.length} drawn, ${links.length} links`);
      assert.equal(slots.length + behind, timed.length);
      assert.ok(slots.every((name) => timed.some(([t]) => t === name)));

      // A client added on that day counts at once.
      await button(w, "Month").click();
      await visible(more);
      await cell.locator(".fc-daygrid-day-top").click();
      const adding = dialog(w, "New client");
      await visible(adding);
      await adding.getByLabel(/^Name/).fill("Zed");
      await button(w, "Add client").click();
      await gone(adding);
      await w.page.waitForFunction((day) => document.querySelector(`.fc-daygrid-day[data-date="${day}"] .fc-more-link`)?.textContent === "+37 more", today);
    },
  },
  {
    name: "every search keystroke reaches the screen with 20,000 clients",
    needs: [...kShellCommands, "import_clients"],
    async run(w) {
      await workspace(w);
      const two = (n) => String(n).padStart(2, "0");
      const rows = Array.from({ length: 20_000 }, (_, i) => ({
        line: i + 2,
        values: {
          [kName]: `Client ${i + 1} ${["Berg", "Ozola", "Kalniņa", "Smith"][i % 4]}`,
          [kPhone]: `+371 2${String((i + 1) * 7919).padStart(7, "0").slice(-7)}`,
          [kStatus]: i % 3 ? "Active" : "Paused",
        },
        lastVisit: `2024-${two(1 + (i % 12))}-${two(1 + (i % 28))}`,
        nextVisit: i % 4 ? `2027-${two(1 + (i % 12))}-${two(1 + (i % 28))}T${two(8 + (i % 9))}:30` : null,
      }));
      const summaryOfImport = await w.pipe.ok("import_clients", { rows });
      assert.equal(summaryOfImport.imported, 20_000);
      await openClients(w);
      await visible(w.page.getByText("20000 total"), 60_000);
      await w.page.evaluate(installProbe);
      const search = w.page.getByLabel("Search clients");
      const times = [];
      let typed = 0;
      for (const phrase of ["client 1", "berg", "ozola 9", "zzq"]) {
        times.push(...(await typeAndMeasure(w.page, phrase)));
        typed += phrase.length;
        await search.fill("");
      }
      await button(w, "Name").click();
      for (const phrase of ["berg", "client 7"]) {
        times.push(...(await typeAndMeasure(w.page, phrase)));
        typed += phrase.length;
        await search.fill("");
      }
      const s = summary(times);
      // Printed only: bench/window.sh judges the keystroke's time in the real window.
      console.log(`  search keystroke to paint, 20000 clients: median ${s.median} ms, p90 ${s.p90} ms, max ${s.max} ms (${s.keystrokes} keys)`);
      // Every key reached the screen, none was lost while the list was narrowed.
      assert.equal(s.keystrokes, typed);
    },
  },
];
