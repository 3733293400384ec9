// The Calendar page: every client's planned visit in a month, week or day
// grid. A click on a visit opens its client; a click on a day or a time slot
// starts a new client with its first visit there. Loaded as its own script
// chunk the first time the page is chosen.
import { useMemo, useRef } from "react";
import FullCalendar from "@fullcalendar/react";
import type { EventClickArg, FormatterInput } from "@fullcalendar/core";
import dayGridPlugin from "@fullcalendar/daygrid";
import timeGridPlugin from "@fullcalendar/timegrid";
import interactionPlugin, { type DateClickArg } from "@fullcalendar/interaction";
import type { FormTarget } from "../../components/ClientDialog";
import { hour12Setting, toIsoDateTime, useFormatPrefs } from "../../lib/format";
import type { Client, Field } from "../../lib/types";
import { visitEvents } from "./events";
import "./calendar.css";

export interface CalendarPageProps {
  fields: Field[];
  clients: Client[];
  openForm: (target: FormTarget) => void;
}

const plugins = [dayGridPlugin, timeGridPlugin, interactionPlugin];

export function CalendarPage({ fields, clients, openForm }: CalendarPageProps) {
  const formats = useFormatPrefs();
  const panel = useRef<HTMLDivElement>(null);
  const events = useMemo(() => visitEvents(fields, clients), [fields, clients]);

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

  // The view draws its arrow glyphs as images; they only decorate their buttons.
  const hideGlyphs = () => {
    setTimeout(() => {
      panel.current?.querySelectorAll(".fc-icon").forEach((glyph) => {
        glyph.removeAttribute("role");
        glyph.setAttribute("aria-hidden", "true");
      });
    }, 0);
  };

  return (
    <div className="flex h-full min-h-0 flex-col p-6">
      <h1 className="sr-only">Calendar</h1>
      <div ref={panel} className="calendar-view min-h-0 flex-1 rounded-xl border border-zinc-200 bg-surface p-4">
        <FullCalendar
          plugins={plugins}
          initialView="dayGridMonth"
          headerToolbar={{ left: "prev,next today", center: "title", right: "dayGridMonth,timeGridWeek,timeGridDay" }}
          buttonText={{ today: "Today", month: "Month", week: "Week", day: "Day" }}
          firstDay={1}
          height="100%"
          nowIndicator
          editable={false}
          dayMaxEvents={4}
          slotMinTime="06:00:00"
          slotMaxTime="22:00:00"
          scrollTime="08:00:00"
          allDayText="All day"
          eventTimeFormat={timeFormat}
          slotLabelFormat={timeFormat}
          events={events}
          eventClick={onEventClick}
          dateClick={onDateClick}
          moreLinkDidMount={(arg) => arg.el.setAttribute("role", "button")}
          datesSet={hideGlyphs}
        />
      </div>
    </div>
  );
}
