// The Calendar page: every client's planned visit in a month, week or day
// grid. A click on a visit opens its client; a click on a day or a time slot
// starts a new client with its first visit there. Loaded as its own script
// chunk the first time the page is chosen.
//
// The view is handed only the events of the range it shows, and of a full
// day only as many as it draws (see rangeEvents): a month of thousands of
// planned visits then builds a few hundred elements, not thousands of hidden
// ones. Its "more" links are told the real count, and a day whose pop-up is
// opened gets all its events.
import { Fragment, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import FullCalendar from "@fullcalendar/react";
import type {
  DayCellMountArg,
  EventClickArg,
  EventContentArg,
  EventMountArg,
  EventSourceFuncArg,
  FormatterInput,
  MoreLinkArg,
} from "@fullcalendar/core";
import dayGridPlugin from "@fullcalendar/daygrid";
import timeGridPlugin from "@fullcalendar/timegrid";
import interactionPlugin, { type DateClickArg } from "@fullcalendar/interaction";
import { AlertTriangle } from "lucide-react";
import type { FormTarget } from "../../components/ClientDialog";
import { hour12Setting, toIsoDateTime, useFormatPrefs } from "../../lib/format";
import type { Client, Field } from "../../lib/types";
import {
  hiddenCount,
  kDayEventLimit,
  rangeEvents,
  stackLimit,
  visitEvents,
  visitsByDay,
  type VisitEvent,
  type VisitsByDay,
} from "./events";
import "./calendar.css";

export interface CalendarPageProps {
  fields: Field[];
  clients: Client[];
  openForm: (target: FormTarget) => void;
}

const plugins = [dayGridPlugin, timeGridPlugin, interactionPlugin];
const kMorning = "08:00:00";
// The time grids' hour column, about; its share of the panel is no event's.
const kTimeAxis = 64;

/** The day (YYYY-MM-DD) of the cell that holds `el`, when it is in one. */
function cellDay(el: Element | null): string | undefined {
  return el?.closest("[data-date]")?.getAttribute("data-date")?.slice(0, 10);
}

/**
 * The view counts only the events it was given; a "more" link says how many
 * the day really holds beyond the limit. Its text node is changed in place,
 * so the view's own later updates still find it.
 */
function labelMoreLink(link: HTMLElement, byDay: VisitsByDay) {
  // A time grid's own links stand for timed visits, all of which the view has.
  if (link.closest(".fc-timegrid-col")) return;
  const day = cellDay(link);
  if (!day) return;
  const hidden = hiddenCount(byDay, day, link.closest(".fc-timegrid") === null);
  if (hidden === 0) return;
  const text = `+${hidden} more`;
  const node = link.firstChild;
  if (node && node.nodeType === Node.TEXT_NODE) {
    if (node.nodeValue !== text) node.nodeValue = text;
  } else if (link.textContent !== text) {
    link.textContent = text;
  }
  link.title = `Show ${hidden} more event${hidden === 1 ? "" : "s"}`;
}

const kUserScrolls = ["wheel", "pointerdown", "keydown", "touchstart"] as const;

/**
 * Keeps a time grid's rows scrolled by `scroll` whenever their height changes,
 * until the user scrolls the grid. The view scrolls to a time once, by pixels,
 * when it draws the grid; rows that grow afterwards (a font or stylesheet
 * arriving, the all-day row filling) would then show an earlier hour at the
 * top. Returns the function that stops it.
 */
function holdScroll(root: HTMLElement | null, scroll: () => void): () => void {
  const rows = root?.querySelector(".fc-timegrid-slots");
  const scroller = rows?.closest(".fc-scroller");
  if (!rows || !scroller) return () => {};
  const observer = new ResizeObserver(() => scroll());
  const stop = () => {
    observer.disconnect();
    for (const type of kUserScrolls) scroller.removeEventListener(type, stop);
  };
  observer.observe(rows);
  observer.observe(scroller);
  for (const type of kUserScrolls) scroller.addEventListener(type, stop, { passive: true });
  return stop;
}

/**
 * An event's inside: the name first, so that a narrow one still shows whom
 * it is for; then its time, which in a day cell drops out of sight rather
 * than cut the name (calendar.css).
 */
function VisitContent({ event, timeText }: EventContentArg) {
  // The whole name and time as the tooltip, for a name cut at a narrow event's edge.
  return (
    <div className="visit-event" title={timeText ? `${event.title}, ${timeText}` : event.title}>
      <span className="visit-head">
        {event.extendedProps.overdue === true && (
          <>
            <AlertTriangle className="visit-overdue" aria-hidden="true" />
            <span className="sr-only">Overdue:</span>
          </>
        )}
        <span className="fc-event-title">{breakAfterHyphens(event.title)}</span>
      </span>
      {/* Not drawn between the flex items; it keeps the name and the time two words for what reads the text. */}{" "}
      {timeText && <span className="fc-event-time">{timeText}</span>}
    </div>
  );
}

const renderVisit = (arg: EventContentArg) => <VisitContent {...arg} />;

/**
 * A name with a line break allowed after each hyphen: the web view doesn't
 * always break there by itself (before an accented capital, for one), and a
 * narrow event then cuts a double name instead of wrapping it.
 */
function breakAfterHyphens(name: string): ReactNode {
  const parts = name.split(/(?<=-)(?=.)/);
  return parts.length === 1 ? name : parts.map((part, i) => (i === 0 ? part : <Fragment key={i}><wbr />{part}</Fragment>));
}

/** The width of the panel's content, followed as the window changes. */
function useWidth(el: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const target = el.current;
    if (!target) return;
    const style = getComputedStyle(target);
    setWidth(Math.round(target.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)));
    const observer = new ResizeObserver(([entry]) => setWidth(Math.round(entry.contentRect.width)));
    observer.observe(target);
    return () => observer.disconnect();
  }, [el]);
  return width;
}

const kDayName = new Intl.DateTimeFormat("en-US", { weekday: "long", month: "long", day: "numeric", year: "numeric" });

/**
 * A day (a month cell, a time grid's column, a cell of the all-day row) is a
 * group named by its date, so that its visits are found by the day's name.
 */
function nameDay(arg: DayCellMountArg) {
  const day = kDayName.format(arg.date);
  arg.el.setAttribute("role", "group");
  arg.el.removeAttribute("aria-labelledby");
  const allDayRow = arg.el.classList.contains("fc-daygrid-day") && arg.el.closest(".fc-timegrid") !== null;
  arg.el.setAttribute("aria-label", allDayRow ? `All day, ${day}` : day);
}

/**
 * The view nests its day tables in a layout table marked as a grid, whose rows
 * are not its own: the web view then exports a grid of no rows and drops every
 * day and visit in it. The tables are taken as layout only; the days are
 * groups (nameDay) and the visits buttons (nameVisit).
 */
function flattenGrid(root: HTMLElement | null) {
  root?.querySelectorAll(".fc-view-harness :is(table, thead, tbody, tr, th, td)").forEach((el) => {
    if (el.getAttribute("role") !== "group") el.setAttribute("role", "presentation");
  });
}

/** A visit is a button named by whom it is for, its time and whether it is overdue. */
function nameVisit({ el, event, timeText }: EventMountArg) {
  const parts = [event.title, timeText, event.extendedProps.overdue === true ? "overdue" : ""].filter(Boolean);
  el.setAttribute("role", "button");
  el.setAttribute("aria-label", parts.join(", "));
}

export function CalendarPage({ fields, clients, openForm }: CalendarPageProps) {
  const formats = useFormatPrefs();
  const panel = useRef<HTMLDivElement>(null);
  const calendar = useRef<FullCalendar>(null);
  const width = useWidth(panel);
  // Side by side in a time grid only as many visits as can each be read; the
  // rest of an hour behind its "+N" link, drawn as a badge on the pile.
  const weekStack = stackLimit((width - kTimeAxis) / 7);
  const dayStack = stackLimit(width - kTimeAxis);
  const views = useMemo(
    () => ({ timeGridWeek: { eventMaxStack: weekStack }, timeGridDay: { eventMaxStack: dayStack } }),
    [weekStack, dayStack],
  );
  const byDay = useMemo(() => visitsByDay(visitEvents(fields, clients)), [fields, clients]);
  // Read by the view's callbacks, which keep their identity so that the view
  // keeps its range and pop-ups; a new list is fetched again below.
  const days = useRef(byDay);
  // Days whose "more" pop-up was opened: the view gets all their events.
  const expanded = useRef(new Set<string>());
  const shownList = useRef(byDay);
  useEffect(() => {
    days.current = byDay;
    if (shownList.current === byDay) return;
    shownList.current = byDay;
    calendar.current?.getApi().refetchEvents();
  }, [byDay]);

  const events = useCallback(
    (info: EventSourceFuncArg, success: (events: VisitEvent[]) => void) =>
      success(rangeEvents(days.current, info.start, info.end, expanded.current)),
    [],
  );

  const labelMoreLinks = useCallback(() => {
    requestAnimationFrame(() => {
      panel.current?.querySelectorAll<HTMLElement>(".fc-more-link").forEach((link) => labelMoreLink(link, days.current));
      flattenGrid(panel.current);
    });
  }, []);

  const onMoreLinkClick = (arg: MoreLinkArg) => {
    const day = cellDay(arg.jsEvent.target as Element | null);
    if (day && !expanded.current.has(day)) {
      expanded.current.add(day);
      calendar.current?.getApi().refetchEvents();
    }
    return "popover";
  };

  // The 24-hour clock as hour cycle h23: "hour12: false" reads midnight as
  // 24:00 in some engines.
  const hour12 = hour12Setting(formats.time);
  const timeFormat: FormatterInput = {
    hour: "2-digit",
    minute: "2-digit",
    ...(hour12 === undefined ? {} : hour12 ? { hour12: true } : { hourCycle: "h23" }),
  };

  const onEventClick = (info: EventClickArg) => {
    info.jsEvent.preventDefault();
    const id = info.event.extendedProps.clientId as number;
    const client = clients.find((c) => c.id === id);
    if (!client) return;
    // The day's "more" pop-up would otherwise stay over the dialog.
    info.el.closest(".fc-popover")?.querySelector<HTMLElement>(".fc-popover-close")?.click();
    openForm({ kind: "edit", client });
  };

  const onDateClick = (info: DateClickArg) => {
    const plannedAt = info.allDay ? `${info.dateStr.slice(0, 10)}T09:00` : toIsoDateTime(info.date);
    openForm({ kind: "new", values: {}, plannedAt });
  };

  // A time grid shows the morning at its top whenever it is shown, also once
  // its rows have their final height (holdScroll).
  const releaseScroll = useRef(() => {});
  useEffect(() => () => releaseScroll.current(), []);
  const onDatesSet = () => {
    releaseScroll.current();
    requestAnimationFrame(() => {
      releaseScroll.current();
      releaseScroll.current = holdScroll(panel.current, () => calendar.current?.getApi().scrollToTime(kMorning));
    });
    // The view draws its arrow glyphs as images; they only decorate their buttons.
    setTimeout(() => {
      flattenGrid(panel.current);
      panel.current?.querySelectorAll(".fc-icon").forEach((glyph) => {
        glyph.removeAttribute("role");
        glyph.setAttribute("aria-hidden", "true");
      });
      // Previous, next and today move the view: plain buttons, not toggles that a
      // screen reader calls "not pressed" (the view's choice of month, week or day is one).
      panel.current?.querySelectorAll(".fc-prev-button, .fc-next-button, .fc-today-button").forEach((b) => b.removeAttribute("aria-pressed"));
    }, 0);
  };

  return (
    <div className="flex h-full min-h-0 flex-col p-6">
      <h1 className="sr-only">Calendar</h1>
      <div ref={panel} className="calendar-view min-h-0 flex-1 rounded-xl border border-zinc-200 bg-surface p-4">
        {/* Drawn once the panel's width is known, so that the first grid has its stack limits. */}
        {width > 0 && (
          <FullCalendar
            ref={calendar}
            plugins={plugins}
            initialView="dayGridMonth"
            headerToolbar={{ left: "prev,next today", center: "title", right: "dayGridMonth,timeGridWeek,timeGridDay" }}
            buttonText={{ today: "Today", month: "Month", week: "Week", day: "Day" }}
            firstDay={1}
            height="100%"
            nowIndicator
            editable={false}
            eventDisplay="block"
            eventContent={renderVisit}
            slotEventOverlap={false}
            views={views}
            dayMaxEvents={kDayEventLimit}
            dayCellDidMount={nameDay}
            eventDidMount={nameVisit}
            slotMinTime="06:00:00"
            slotMaxTime="22:00:00"
            scrollTime={kMorning}
            allDayText="All day"
            eventTimeFormat={timeFormat}
            slotLabelFormat={timeFormat}
            events={events}
            // Each range is asked for anew: what a day holds depends on the grid.
            lazyFetching={false}
            eventClick={onEventClick}
            dateClick={onDateClick}
            moreLinkClick={onMoreLinkClick}
            moreLinkDidMount={(arg) => {
              arg.el.setAttribute("role", "button");
              labelMoreLink(arg.el, days.current);
            }}
            eventsSet={labelMoreLinks}
            datesSet={onDatesSet}
          />
        )}
      </div>
    </div>
  );
}
