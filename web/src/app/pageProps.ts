// What the main shell hands each page. The pages live in pages/<page>/ and
// export a component of the name below taking these props; the client and
// visit-done dialogs (components/) define their own props.
import type { Client, Field, Period } from "../lib/types";
import type { FormTarget } from "../components/ClientDialog";

export type { FormTarget };

export type PageName = "dashboard" | "clients" | "calendar" | "fields" | "settings" | "help" | "about";

export type OpenForm = (target: FormTarget) => void;

export interface DashboardProps {
  organisation: string;
  fields: Field[];
  clients: Client[];
  /** False until the shell's first load has answered: no clients yet is not none. */
  loaded: boolean;
  openForm: OpenForm;
  onVisitDone: (client: Client) => void;
  goTo: (page: PageName) => void;
}

export interface ClientListProps {
  fields: Field[];
  clients: Client[];
  /** False until the shell's first load has answered. */
  loaded: boolean;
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

export interface SetupWizardProps {
  /** Setup is complete; the frame reads the status again. */
  onDone: () => void;
}
