// What the main shell hands each page and dialog. The pages themselves live in
// pages/<page>/ and export a component of the name below taking these props.
import type { Client, ClientVisits, Field, FieldValue, Period } from "../lib/types";

export type PageName = "dashboard" | "clients" | "calendar" | "fields" | "settings" | "help" | "about";

/** What the client dialog shows: an existing client, or the first values of a new one. */
export type FormTarget = { kind: "edit"; client: Client } | { kind: "new"; values: Record<string, FieldValue> };

export type OpenForm = (target: FormTarget) => void;

export interface DashboardProps {
  organisation: string;
  fields: Field[];
  clients: Client[];
  openForm: OpenForm;
  onVisitDone: (client: Client) => void;
  goTo: (page: PageName) => void;
}

export interface ClientListProps {
  fields: Field[];
  clients: Client[];
  openForm: OpenForm;
  onVisitDone: (client: Client) => void;
  onDeleted: (ids: number[]) => void;
}

export interface CalendarPageProps {
  fields: Field[];
  clients: Client[];
  openForm: OpenForm;
}

export interface FieldsPageProps {
  /** The fields changed: the shell reloads all its data. */
  onChanged: () => void;
}

export interface SettingsPageProps {
  organisation: string;
  username: string;
  periods: Period[];
  onPeriodsChanged: (periods: Period[]) => void;
  autoLockMinutes: number;
  onAutoLockChanged: (minutes: number) => void;
  onOrganisationChanged: (organisation: string) => void;
  /** The session ended (a restore or a deletion): the frame refreshes its status. */
  onLocked: () => void;
}

export interface HelpPageProps {
  onErrorsSeen: () => void;
}

export interface ClientDialogProps {
  /** null: the dialog is closed. */
  target: FormTarget | null;
  fields: Field[];
  clients: Client[];
  periods: Period[];
  onClose: () => void;
  onSaved: (client: Client) => void;
  onDeleted: (id: number) => void;
}

export interface VisitDoneDialogProps {
  /** null: the dialog is closed. */
  client: Client | null;
  fields: Field[];
  periods: Period[];
  onClose: () => void;
  onDone: (result: ClientVisits) => void;
}

export interface SetupWizardProps {
  /** Setup is complete; the frame reads the status again. */
  onDone: () => void;
}
