import { clientDisplayName, colorStyle } from "../../lib/format";
import type { Client, Field } from "../../lib/types";

export interface VisitEvent {
  id: string;
  title: string;
  start: string;
  allDay: boolean;
  backgroundColor: string;
  borderColor: string;
  extendedProps: { clientId: number };
}

/** The colour word of a client's status: the first drop-down's matching option, else blue. */
export function statusColor(fields: readonly Field[], client: Client): string {
  const status = fields.find((f) => f.kind === "select");
  const value = status ? client[status.key] : undefined;
  const option = status?.options.find((o) => o.value === value);
  return option ? option.color : "blue";
}

/** One event per client with a planned visit, coloured by the client's status. */
export function visitEvents(fields: readonly Field[], clients: readonly Client[]): VisitEvent[] {
  return clients.flatMap((client) => {
    const at = client.nextVisit;
    if (!at) return [];
    const color = colorStyle(statusColor(fields, client)).plain;
    return [
      {
        id: String(client.id),
        title: clientDisplayName(fields, client),
        start: at,
        allDay: at.length === 10,
        backgroundColor: color,
        borderColor: color,
        extendedProps: { clientId: client.id },
      },
    ];
  });
}
