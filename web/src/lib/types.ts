// The records that native commands take and give, in the JSON form they travel in.

export type FieldKind =
  | "text"
  | "longtext"
  | "phone"
  | "email"
  | "number"
  | "date"
  | "datetime"
  | "boolean"
  | "select";

export type OptionColor = "gray" | "blue" | "green" | "amber" | "red" | "purple" | "teal" | "pink";

export interface SelectOption {
  value: string;
  color: OptionColor;
}

export interface Field {
  id: number;
  key: string;
  label: string;
  kind: FieldKind;
  required: boolean;
  showInList: boolean;
  options: SelectOption[];
  position: number;
  archived: boolean;
}

export interface FieldInput {
  label: string;
  kind: FieldKind;
  required: boolean;
  showInList: boolean;
  options: SelectOption[];
}

/** A client value as stored: text, number, yes/no, or none. */
export type FieldValue = string | number | boolean | null;

export interface Client {
  id: number;
  createdAt: string;
  updatedAt: string;
  lastVisit: string | null;
  nextVisit: string | null;
  /** One member per active field key ("f12"). */
  [key: string]: FieldValue | undefined;
}

export interface Visit {
  id: number;
  clientId: number;
  at: string;
  planned: boolean;
  comment: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface ClientVisits {
  visits: Visit[];
  client: Client;
}

export type PeriodUnit = "days" | "weeks" | "months" | "years";

export interface Period {
  amount: number;
  unit: PeriodUnit;
}

export interface Settings {
  autoLockMinutes: number;
  visitPeriods: Period[];
}

export interface AccountSummary {
  id: string;
  username: string;
  organisation: string;
}

export interface AppStatus {
  accounts: AccountSummary[];
  unlockedAccount: string | null;
  setupComplete: boolean;
}

export type LoginEventKind =
  | "created"
  | "login"
  | "failed"
  | "locked"
  | "auto_locked"
  | "locked_windows"
  | "locked_sleep"
  | "restored"
  | "password_changed"
  | "recovered"
  | "recovery_failed"
  | "delete_failed";

export interface LoginEvent {
  at: number;
  event: LoginEventKind;
}

export interface ErrorEntry {
  at: number;
  source: string;
  message: string;
  detail?: string | null;
}

export interface DataLocation {
  dataDir: string;
  workspaceDir: string;
}

export interface ImportRow {
  line: number;
  values: Record<string, FieldValue>;
  lastVisit: string | null;
  nextVisit: string | null;
}

export interface ImportSummary {
  imported: number;
  skipped: number;
  problems: string[];
}
