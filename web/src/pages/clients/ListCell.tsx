import { memo } from "react";
import type { MouseEvent } from "react";
import { AlertTriangle, CalendarPlus, Check } from "lucide-react";
import { Badge, Button, cx } from "../../components";
import { bridge } from "../../lib/bridge";
import { calendarLink } from "../../lib/calendarLink";
import { isEmptyValue } from "../../lib/filters";
import { clientDisplayName, formatFieldValue, isDue, isFieldValueOverdue, nextVisitColumn, useFormatPrefs } from "../../lib/format";
import type { Client, Field } from "../../lib/types";

export interface ListCellProps {
  field: Field;
  client: Client;
  fields: readonly Field[];
  onVisitDone: (client: Client) => void;
}

function stop(e: MouseEvent) {
  e.stopPropagation();
}

function NextVisitCell({ field, client, fields, onVisitDone }: ListCellProps) {
  const value = client[field.key];
  const text = formatFieldValue(field, value);
  const overdue = isFieldValueOverdue(field, value);
  const openLink = (e: MouseEvent) => {
    stop(e);
    const link = calendarLink(fields, client, nextVisitColumn);
    // A refusal of the opener reaches the page-failure report.
    if (link) void bridge().openUrl(link);
  };
  return (
    <span className="inline-flex items-center gap-1.5">
      <button
        type="button"
        title="Add to Google Calendar"
        aria-label={`${text}${overdue ? ", overdue" : ""}. Add to Google Calendar`}
        onClick={openLink}
        className={cx(
          "inline-flex items-center gap-1 rounded px-1 py-0.5 hover:bg-zinc-100",
          overdue ? "font-medium text-red-600" : "text-zinc-800",
        )}
      >
        {overdue && (
          <>
            <AlertTriangle className="h-3.5 w-3.5 shrink-0" aria-hidden="true" />
            <span className="sr-only">Overdue:</span>
          </>
        )}
        <span>{text}</span>
        <CalendarPlus className="h-3.5 w-3.5 shrink-0 text-zinc-400" aria-hidden="true" />
      </button>
      {isDue(typeof value === "string" ? value : null) && (
        <Button
          size="sm"
          variant="secondary"
          icon={Check}
          title="Visit done"
          aria-label={`Mark visit of ${clientDisplayName(fields, client)} on ${text} as done`}
          className="h-6 border-green-600 px-2 text-green-700"
          onClick={(e) => {
            stop(e);
            onVisitDone(client);
          }}
        >
          Done
        </Button>
      )}
    </span>
  );
}

/** One cell's content by its column's field. */
export const ListCell = memo(function ListCell(props: ListCellProps) {
  // Dates follow the date and time formats, which the props don't carry.
  useFormatPrefs();
  const { field, client } = props;
  const value = client[field.key];
  if (isEmptyValue(value)) {
    return (
      <>
        <span className="text-zinc-500" aria-hidden="true">
          —
        </span>
        <span className="sr-only">Empty</span>
      </>
    );
  }
  if (field.key === nextVisitColumn.key) return <NextVisitCell {...props} />;
  switch (field.kind) {
    case "select": {
      const option = field.options.find((o) => o.value === value);
      return <Badge color={option?.color ?? "gray"}>{String(value)}</Badge>;
    }
    case "boolean":
      return value === true ? (
        <>
          <Check className="h-4 w-4 text-green-600" aria-hidden="true" />
          <span className="sr-only">Yes</span>
        </>
      ) : (
        <span className="sr-only">No</span>
      );
    case "longtext":
      return <span className="text-zinc-500">{String(value).split("\n", 1)[0]}</span>;
    default:
      return <>{formatFieldValue(field, value)}</>;
  }
});
