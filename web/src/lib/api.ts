// One method per native command, each sending exactly the command's argument
// keys. A missing optional value is left out (the native side reads it as
// none); numbers typed into inputs go out as integers, which is what the
// native argument readers accept.
import { bridge } from "./bridge";
import type {
  AppStatus,
  ClientVisits,
  Client,
  DataLocation,
  ErrorEntry,
  Field,
  FieldInput,
  ImportRow,
  ImportSummary,
  LoginEvent,
  Period,
  Settings,
} from "./types";

type Args = Record<string, unknown>;

function call<T>(cmd: string, args: Args = {}): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>;
}

/** Drops members whose value is undefined or null: absent means none. */
function present(args: Args): Args {
  const out: Args = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined && value !== null) out[key] = value;
  }
  return out;
}

function int(n: number): number {
  return Math.trunc(n);
}

export const api = {
  appStatus: () => call<AppStatus>("app_status"),
  createAccount: (organisation: string, username: string, password: string) =>
    call<string>("create_account", { organisation, username, password }),
  setOrganisation: (organisation: string) => call<string>("set_organisation", { organisation }),
  deleteWorkspace: (password: string, confirmName: string) =>
    call<null>("delete_workspace", { password, confirmName }),
  login: (accountId: string, username: string, password: string) =>
    call<null>("login", { accountId, username, password }),
  recoverAccount: (accountId: string, recoveryKey: string, newPassword: string) =>
    call<string>("recover_account", { accountId, recoveryKey, newPassword }),
  changePassword: (currentPassword: string, newPassword: string) =>
    call<string>("change_password", { currentPassword, newPassword }),
  lock: (auto = false) => call<null>("lock", { auto }),
  loginHistory: () => call<LoginEvent[]>("login_history"),
  errorLog: () => call<ErrorEntry[]>("error_log"),
  clearErrorLog: () => call<null>("clear_error_log"),
  logUiError: (message: string, detail?: string | null) =>
    call<null>("log_ui_error", present({ message, detail })),
  dataLocation: () => call<DataLocation>("data_location"),

  getFields: (includeArchived = false) => call<Field[]>("get_fields", { includeArchived }),
  completeSetup: (fields: FieldInput[]) => call<null>("complete_setup", { fields }),
  addField: (field: FieldInput) => call<Field>("add_field", { field }),
  updateField: (id: number, field: FieldInput) => call<Field>("update_field", { id: int(id), field }),
  setFieldArchived: (id: number, archived: boolean) =>
    call<null>("set_field_archived", { id: int(id), archived }),
  reorderFields: (ids: number[]) => call<null>("reorder_fields", { ids: ids.map(int) }),

  listClients: () => call<Client[]>("list_clients"),
  saveClient: (id: number | null | undefined, values: Record<string, unknown>) =>
    call<Client>("save_client", present({ id: id == null ? id : int(id), values })),
  deleteClients: (ids: number[]) => call<number>("delete_clients", { ids: ids.map(int) }),
  importClients: (rows: ImportRow[]) => call<ImportSummary>("import_clients", { rows }),

  listVisits: (clientId: number) => call<ClientVisits["visits"]>("list_visits", { clientId: int(clientId) }),
  addVisit: (clientId: number, at: string, comment?: string | null) =>
    call<ClientVisits>("add_visit", present({ clientId: int(clientId), at, comment })),
  planVisit: (clientId: number, at: string, comment?: string | null) =>
    call<ClientVisits>("plan_visit", present({ clientId: int(clientId), at, comment })),
  updateVisit: (id: number, at: string, comment?: string | null) =>
    call<ClientVisits>("update_visit", present({ id: int(id), at, comment })),
  deleteVisit: (id: number) => call<ClientVisits>("delete_visit", { id: int(id) }),
  completeVisit: (clientId: number, at: string, comment?: string | null, nextVisit?: string | null) =>
    call<ClientVisits>("complete_visit", present({ clientId: int(clientId), at, comment, nextVisit })),

  getSettings: () => call<Settings>("get_settings"),
  setAutoLockMinutes: (minutes: number) => call<null>("set_auto_lock_minutes", { minutes: int(minutes) }),
  setVisitPeriods: (periods: Period[]) =>
    call<Period[]>(
      "set_visit_periods",
      { periods: periods.map((p) => ({ amount: int(p.amount), unit: p.unit })) },
    ),
  exportBackup: (path: string) => call<null>("export_backup", { path }),
  importBackup: (path: string) => call<null>("import_backup", { path }),
};

export type Api = typeof api;

/**
 * The text shown for a caught failure: native errors and the page's own
 * messages are texts and shown unchanged; a script error shows its message.
 */
export function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return "Something went wrong.";
}
