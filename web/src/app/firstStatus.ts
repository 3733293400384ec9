// The first app_status, asked for while the rest of the first script is still
// being evaluated: main.tsx imports this module before React and the screens,
// so the native side answers during their evaluation, and the root's first
// render is already the screen the status chooses.
import { api, errorText } from "../lib/api";
import type { AppStatus } from "../lib/types";

/** What the first app_status gave: its answer, or the text of its failure. */
export type FirstStatus = { status: AppStatus } | { failure: string };

export const firstStatus: Promise<FirstStatus> = api.appStatus().then(
  (status) => ({ status }),
  (failure: unknown) => ({ failure: errorText(failure) }),
);
