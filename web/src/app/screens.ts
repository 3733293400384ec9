// The root's screen state and the pure rules that drive it from app_status.
import type { AppStatus } from "../lib/types";

export type Screen =
  | { name: "loading" }
  | { name: "error"; message: string }
  | { name: "create"; first: boolean }
  | { name: "recoveryKey"; code: string; replaced: boolean }
  | { name: "login" }
  | { name: "recover"; accountId: string }
  | { name: "setup" }
  | { name: "main" };

export function screenFor(status: AppStatus): Screen {
  if (status.accounts.length === 0) return { name: "create", first: true };
  if (status.unlockedAccount) return status.setupComplete ? { name: "main" } : { name: "setup" };
  return { name: "login" };
}

/** The open workspace, else the last one used when it still exists, else the first. */
export function selectAccount(status: AppStatus, lastAccount: string | null): string {
  if (status.unlockedAccount) return status.unlockedAccount;
  if (lastAccount && status.accounts.some((a) => a.id === lastAccount)) return lastAccount;
  return status.accounts[0]?.id ?? "";
}

/** The organisation the window title names: the open workspace's, else the selected one's. */
export function titleOrganisation(status: AppStatus | null, selected: string, screen: Screen): string {
  if (!status || screen.name === "create") return "";
  const shown =
    status.accounts.find((a) => a.id === status.unlockedAccount) ?? status.accounts.find((a) => a.id === selected);
  return shown?.organisation ?? "";
}

export function windowTitle(organisation: string): string {
  return organisation ? `Tovarelle (${organisation})` : "Tovarelle";
}

/** The status with the open workspace's organisation replaced (after a rename in Settings). */
export function withOrganisation(status: AppStatus, organisation: string): AppStatus {
  return {
    ...status,
    accounts: status.accounts.map((a) => (a.id === status.unlockedAccount ? { ...a, organisation } : a)),
  };
}
