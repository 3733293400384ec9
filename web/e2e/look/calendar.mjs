// The look of the screens around a workday, in the real window: the calendar
// on a busy day (month, week and day grids), the frame of the screens before
// the main shell at the smallest window, and the recovery key's field and box.
// What can be measured is a check; what needs a judgement (is a busy day
// readable, does the setup card sit in the sign-in frame) is a screenshot in
// the look check's output, named calendar-* and setup-*.
//
// Each function takes the look check's driver (window-look.mjs) on the screen
// it names and leaves the window at 1280×820.

const kSmall = [960, 640];
const kNormal = [1280, 820];

// ---- measured in the page ----

// The frame before the main shell, at the window's size: nothing scrolls and
// the last button of the card is inside the window.
function frameFits(lastButton) {
  const frame = document.querySelector(".auth-bg");
  const button = window.__look.byText("button", lastButton);
  if (!frame || !button) return { ok: false, detail: `frame ${!!frame}, "${lastButton}" ${!!button}` };
  const bottom = button.getBoundingClientRect().bottom;
  const over = frame.scrollHeight - frame.clientHeight;
  return {
    ok: over <= 0 && bottom <= innerHeight,
    detail: `content ${frame.scrollHeight}px in ${frame.clientHeight}px; "${lastButton}" ends at ${Math.round(bottom)} of ${innerHeight}px`,
  };
}

// The card of a screen before the main shell: on the background picture, with
// the product mark, centred across the window.
function cardCentred() {
  const frame = document.querySelector(".auth-bg");
  const card = frame?.querySelector("main > div");
  const mark = frame && [...frame.querySelectorAll("div")].find((d) => d.querySelector(':scope > img[src$="app-icon.svg"]'));
  if (!card || !mark) return { ok: false, detail: `frame ${!!frame}, card ${!!card}, mark ${!!mark}` };
  const r = card.getBoundingClientRect();
  const picture = getComputedStyle(frame).backgroundImage.includes("auth-bg-");
  const sides = [r.left, innerWidth - r.right];
  const markBox = mark.getBoundingClientRect();
  const clear = markBox.bottom <= r.top || markBox.right <= r.left;
  return {
    ok: picture && Math.abs(sides[0] - sides[1]) <= 2 && clear && mark.textContent.trim() === "Tovarelle",
    detail: `picture ${picture}; card ${Math.round(sides[0])}px from the left, ${Math.round(sides[1])}px from the right; mark ${clear ? "clear of" : "under"} the card`,
  };
}

function keyFieldWhole(key) {
  const input = document.querySelector("form input");
  window.__look.setValue(input, key);
  const ok = input.value === key && input.scrollWidth <= input.clientWidth;
  return { ok, detail: `the key needs ${input.scrollWidth}px, the field shows ${input.clientWidth}px` };
}

function keyBoxPadding() {
  const box = document.querySelector('[class*="border-dashed"]');
  const s = getComputedStyle(box);
  const sides = [parseFloat(s.paddingLeft), parseFloat(s.paddingRight)];
  const fits = box.scrollWidth <= box.clientWidth;
  return { ok: sides.every((p) => p >= 12) && fits, detail: `padding ${sides.join("px, ")}px; key ${box.scrollWidth}px in ${box.clientWidth}px` };
}

// Every event drawn: the same text colour on each, at least 4.5:1 on its ground.
function eventText() {
  const L = window.__look;
  const bad = [];
  const colours = new Set();
  const events = [...document.querySelectorAll(".fc-event")].filter(L.shown);
  for (const event of events) {
    const title = event.querySelector(".fc-event-title");
    const fg = L.rgba(getComputedStyle(title).color);
    colours.add(L.hex(getComputedStyle(title).color));
    const bg = L.background(title);
    const r = L.ratio(L.over(fg, bg), bg);
    if (r < 4.5) bad.push(`"${title.textContent}" ${r.toFixed(2)}:1 on ${L.hex(getComputedStyle(event).backgroundColor)}`);
  }
  return {
    ok: events.length > 0 && bad.length === 0 && colours.size === 1,
    detail: `${events.length} events, text ${[...colours].join(" / ")}${bad.length ? `; ${bad.slice(0, 4).join("; ")}` : ""}`,
  };
}

// In the grid shown: every drawn visit shows its name first and whole (in a
// time grid over its lines, or ending in an ellipsis where it meets the time);
// in a day cell a name wider than the event is cut only at the event's edge,
// with its time moved out of sight. No two
// timed visits of a day column cover each other, and a crowded hour's "+N"
// badge covers no text.
function namesReadable() {
  const L = window.__look;
  const cut = [];
  const overlaps = [];
  let atEdge = 0;
  let atEnd = 0;
  const events = [...document.querySelectorAll(".fc-event")].filter((e) => L.shown(e) && !e.closest(".fc-popover"));
  for (const event of events) {
    const title = event.querySelector(".fc-event-title");
    const time = event.querySelector(".fc-event-time");
    const t = title.getBoundingClientRect();
    const e = event.getBoundingClientRect();
    const timeBox = time?.getBoundingClientRect();
    const timeShown = !!timeBox && timeBox.width > 0 && timeBox.top < e.bottom - 1;
    const first = !timeShown || t.right <= timeBox.left + 0.5 || t.bottom <= timeBox.top + 0.5;
    const whole = title.scrollWidth <= title.clientWidth && title.scrollHeight <= title.clientHeight + 1 && t.right <= e.right + 0.5 && t.bottom <= e.bottom + 0.5;
    const edgeCut = !whole && !!event.closest(".fc-daygrid-day") && !timeShown && t.right >= e.right - 6;
    if (edgeCut) atEdge++;
    // In a time grid a name longer than the room above its time ends there in an ellipsis.
    const clamped =
      !whole &&
      !!event.closest(".fc-timegrid-event") &&
      !["", "none"].includes(getComputedStyle(title).getPropertyValue("-webkit-line-clamp")) &&
      title.scrollWidth <= title.clientWidth + 1 &&
      timeShown &&
      t.bottom <= timeBox.top + 0.5;
    if (clamped) atEnd++;
    if (!first || !(whole || edgeCut || clamped)) cut.push(title.textContent);
  }
  // Visits side by side; a "+N" badge may sit on a visit, but on no text.
  const texts = (e) =>
    [...e.querySelectorAll(".fc-event-title, .fc-event-time")].flatMap((t) => {
      const range = document.createRange();
      range.selectNodeContents(t);
      return [...range.getClientRects()].filter((r) => r.width > 0);
    });
  const meet = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
  for (const col of document.querySelectorAll(".fc-timegrid-col")) {
    const visits = [...col.querySelectorAll(".fc-timegrid-event")].filter(L.shown);
    const links = [...col.querySelectorAll(".fc-timegrid-more-link")].filter(L.shown).map((l) => l.getBoundingClientRect());
    const boxes = visits.map((v) => v.getBoundingClientRect());
    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) if (meet(boxes[i], boxes[j])) overlaps.push(`${col.dataset.date} at ${Math.round(boxes[i].top)}px`);
      for (const link of links) {
        const under = texts(visits[i]).filter((r) => r.top < boxes[i].bottom - 1);
        if (under.some((r) => meet(r, link))) overlaps.push(`"+N" on ${visits[i].querySelector(".fc-event-title").textContent}`);
      }
    }
  }
  return {
    ok: events.length > 0 && cut.length === 0 && overlaps.length === 0,
    detail:
      `${events.length} drawn, ${atEdge} longer than their event cut at its edge, ${atEnd} ended in an ellipsis above the time; ${cut.length} names cut or after the time` +
      `${cut.length ? ` (${cut.slice(0, 4).join(", ")})` : ""}; ${overlaps.length} overlaps${overlaps.length ? ` (${overlaps.slice(0, 3).join(", ")})` : ""}`,
  };
}

// In a time grid every visit keeps its time row under the name: a crowded
// hour's "+N" badge sits at the pile's lower right, on that row's free end,
// so a name that took the row would run under the badge.
function timeRowKept() {
  const lost = [];
  const events = [...document.querySelectorAll(".fc-timegrid-event")].filter(window.__look.shown);
  for (const event of events) {
    const time = event.querySelector(".fc-event-time")?.getBoundingClientRect();
    const e = event.getBoundingClientRect();
    if (!time || time.height < 10 || time.bottom > e.bottom + 0.5) lost.push(event.querySelector(".fc-event-title").textContent);
  }
  return { ok: events.length > 0 && lost.length === 0, detail: `${events.length} visits, ${lost.length} without their time row${lost.length ? ` (${lost.slice(0, 3).join(", ")})` : ""}` };
}

// In a time grid every name's lines break between words (at a blank or
// after a hyphen), never inside one.
function wordsWhole() {
  const broken = [];
  let names = 0;
  for (const title of document.querySelectorAll(".fc-timegrid-event .fc-event-title")) {
    if (!window.__look.shown(title)) continue;
    names++;
    const range = document.createRange();
    const walker = document.createTreeWalker(title, NodeFilter.SHOW_TEXT);
    let top = null;
    let before = "";
    let seen = "";
    for (let text = walker.nextNode(); text; text = walker.nextNode()) {
      for (let i = 0; i < text.length; i++) {
        range.setStart(text, i);
        range.setEnd(text, i + 1);
        // A character just after a line break can also give an empty box at the end of the line before.
        const r = [...range.getClientRects()].filter((b) => b.width > 0).at(-1);
        const ch = text.data[i];
        if (r && top !== null && r.top > top + 1 && !/[\s-]/.test(before) && !/\s/.test(ch)) broken.push(`${seen}|${title.textContent.slice(seen.length)}`);
        if (r) top = r.top;
        before = ch;
        seen += ch;
      }
    }
  }
  return { ok: names > 0 && broken.length === 0, detail: `${names} names, ${broken.length} broken inside a word${broken.length ? ` (${broken.slice(0, 3).join(", ")})` : ""}` };
}

// The overdue visits drawn carry the list's warning: a mark and the hidden
// text "Overdue:" before the name; the later ones carry neither. (Today's
// earlier hours are the unit tests'.)
function overdueMarked(today) {
  const wrong = [];
  let marked = 0;
  const events = [...document.querySelectorAll(".fc-event")].filter(window.__look.shown);
  for (const event of events) {
    const day = event.closest("[data-date]")?.dataset.date ?? "";
    const name = event.querySelector(".fc-event-title").textContent;
    const hidden = [...event.querySelectorAll(".sr-only")].map((s) => s.textContent).join("");
    const mark = !!event.querySelector("svg[aria-hidden='true']");
    if (hidden === "Overdue:" && mark) marked++;
    if (day < today && !(hidden === "Overdue:" && mark)) wrong.push(`${name} (${day}) unmarked`);
    if (day > today && (hidden !== "" || mark)) wrong.push(`${name} (${day}) marked`);
  }
  return { ok: marked > 0 && wrong.length === 0, detail: `${events.length} events, ${marked} marked overdue${wrong.length ? `; ${wrong.slice(0, 4).join("; ")}` : ""}` };
}

// The time grid shown has 08:00 at its top.
function morningAtTop() {
  const slot = document.querySelector('.fc-timegrid-slot-label[data-time="08:00:00"]');
  if (!slot) return { ok: false, detail: "no time grid" };
  const scroller = slot.closest(".fc-scroller");
  const dy = slot.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
  return { ok: Math.abs(dy) <= 2, detail: `08:00 is ${dy.toFixed(0)}px below the grid's top` };
}

// ---- the walks ----

/** On the sign-in screen: at the smallest window the card fits without scrolling. */
export async function signInAtSmallest(look) {
  await look.resize(kSmall);
  await look.state("sign-in at 960×640", 'no scrolling, "Create another workspace" in the window', frameFits, "Create another workspace");
  await look.resize(kNormal);
}

/** On a screen before the main shell: nothing scrolls, `lastButton` is in the window. */
export async function frameStill(look, page, lastButton) {
  await look.state(page, `no scrolling, "${lastButton}" in the window`, frameFits, lastButton);
}

/** On a screen before the main shell: the card keeps clear of the product mark in the corner. */
export async function cardClearOfMark(look, page) {
  await look.state(page, "the card clear of the product mark", () => {
    const frame = document.querySelector(".auth-bg");
    const card = frame?.querySelector("main > div");
    const mark = frame && [...frame.querySelectorAll("div")].find((d) => d.querySelector(':scope > img[src$="app-icon.svg"]'));
    if (!card || !mark) return { ok: false, detail: `frame ${!!frame}, card ${!!card}, mark ${!!mark}` };
    frame.scrollTop = 0;
    const c = card.getBoundingClientRect();
    const m = mark.getBoundingClientRect();
    const clear = m.bottom <= c.top || m.right <= c.left || m.left >= c.right;
    return { ok: clear, detail: `mark ${Math.round(m.left)}–${Math.round(m.right)} × ${Math.round(m.top)}–${Math.round(m.bottom)}px, card from ${Math.round(c.left)}, ${Math.round(c.top)}px` };
  });
}

/** On the reset screen: the recovery-key field shows a whole key. */
export async function resetKeyField(look, key) {
  await look.state("reset password", "the recovery-key field shows the whole key", keyFieldWhole, key);
}

/** On the recovery-key screen: the key box has room at its sides. */
export async function keyBox(look) {
  await look.state("recovery key", "the key box keeps 12px inside its border", keyBoxPadding);
}

/** On the first setup step: the sign-in frame, with screenshots at both sizes. */
export async function setupFrame(look) {
  await look.state("setup wizard", "the card centred on the sign-in screens' picture, the mark beside it", cardCentred);
  await look.page("setup wizard");
  await look.shot(`setup-${look.theme}`);
  await look.resize(kSmall);
  await look.shot(`setup-${look.theme}-960`);
  await look.resize(kNormal);
}

/**
 * On the Calendar page (any grid) of the look check's workspace, whose today
 * holds some thirty timed visits and whose coming days a dozen or more at one
 * hour: the month, week and day grids, each measured and kept as a screenshot.
 */
export async function busyDay(look) {
  const today = await look.run(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  });
  const grid = async (button, ready) => {
    await look.click(".fc-toolbar button", button);
    await look.waitFor(ready);
    await look.frames();
  };

  await grid("Month", () => !!document.querySelector(".fc-daygrid-body .fc-event"));
  await look.state("calendar month", "every name first, whole or cut only at the event's edge", namesReadable);
  await look.state("calendar month", "one text colour on every event, 4.5:1 at least", eventText);
  await look.state("calendar month", 'overdue visits marked, with the hidden text "Overdue:"', overdueMarked, today);
  await look.shot(`calendar-${look.theme}-month`);

  await grid("Week", () => !!document.querySelector(".fc-timegrid-event"));
  await look.state("calendar week", "every name drawn whole, no visit over another", namesReadable);
  await look.state("calendar week", "one text colour on every event, 4.5:1 at least", eventText);
  await look.shot(`calendar-${look.theme}-week`);

  // The day grid: 08:00 at the top when opened, after a change of day and
  // when opened again from another grid.
  await grid("Day", () => !!document.querySelector(".fc-timeGridDay-view .fc-timegrid-slot"));
  await look.state("calendar day", "opens with 08:00 at the top", morningAtTop);
  await look.state("calendar day", "every name drawn whole, no visit over another", namesReadable);
  await look.state("calendar day", "one text colour on every event, 4.5:1 at least", eventText);
  await look.shot(`calendar-${look.theme}-day`);
  // Scrolled away first, as a user would have.
  await look.run(() => {
    document.querySelector(".fc-timegrid-body").closest(".fc-scroller").scrollBy(0, 300);
    document.querySelector(".fc-next-button").click();
  });
  await look.waitFor((day) => !document.querySelector(`.fc-timegrid-col[data-date="${day}"]`), 10_000, today);
  await look.frames();
  await look.state("calendar day", "the next day opens with 08:00 at the top", morningAtTop);
  await grid("Week", () => !!document.querySelector(".fc-timeGridWeek-view"));
  await grid("Day", () => !!document.querySelector(".fc-timeGridDay-view .fc-timegrid-slot"));
  await look.state("calendar day", "opened again from the week, 08:00 at the top", morningAtTop);

  await look.resize(kSmall);
  await look.click(".fc-toolbar button", "Today");
  await grid("Week", () => !!document.querySelector(".fc-timeGridWeek-view .fc-timegrid-event"));
  await look.state("calendar week at 960×640", "every name drawn whole, no visit over another", namesReadable);
  await look.state("calendar week at 960×640", "names break only between words", wordsWhole);
  await look.state("calendar week at 960×640", 'every visit keeps its time row, where a "+N" badge sits', timeRowKept);
  await look.shot(`calendar-${look.theme}-week-960`);
  await look.resize(kNormal);
  await grid("Month", () => !!document.querySelector(".fc-daygrid-body .fc-event"));
}
