// An app_status call as the root uses it: its answer, or the text of its failure.
import { api, errorText } from "../lib/api";
import type { AppStatus } from "../lib/types";

export type StatusAnswer = { status: AppStatus } | { failure: string };

export function askStatus(): Promise<StatusAnswer> {
  return api.appStatus().then(
    (status) => ({ status }),
    (failure: unknown) => ({ failure: errorText(failure) }),
  );
}
