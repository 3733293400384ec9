// The first app_status, asked for while the rest of the first script is still
// being evaluated: main.tsx imports this module before React and the screens,
// so the native side answers during their evaluation, and the root's first
// render is already the screen the status chooses.
import { askStatus, type StatusAnswer } from "./status";

export const firstStatus: Promise<StatusAnswer> = askStatus();
