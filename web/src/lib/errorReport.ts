// Page failures go to the application's error log. A failure that repeats in
// a loop (a render error, a timer) is sent at most once a second; the native
// side also caps the reports per minute and cuts long texts.
import { api } from "./api";

export const kRepeatWindowMs = 1000;
export const kErrorLoggedEvent = "tovarelle:error-logged";

export interface ReporterDeps {
  send: (message: string, detail: string | undefined) => Promise<unknown>;
  now: () => number;
  logged: () => void;
}

export function createReporter(deps: ReporterDeps) {
  let lastMessage = "";
  let lastAt = 0;
  return function report(message: string | undefined | null, detail?: string | null): void {
    const text = message ?? "";
    const now = deps.now();
    if (text === lastMessage && now - lastAt < kRepeatWindowMs) return;
    lastMessage = text;
    lastAt = now;
    deps.send(text || "Unknown error", detail ?? undefined).then(
      () => deps.logged(),
      () => {}, // a report that cannot be stored is dropped silently
    );
  };
}

export const reportUiError = createReporter({
  send: (message, detail) => api.logUiError(message, detail),
  now: () => Date.now(),
  logged: () => window.dispatchEvent(new Event(kErrorLoggedEvent)),
});

/** The message and detail of an unhandled rejection's reason. */
export function describeRejection(reason: unknown): [string | undefined, string | undefined] {
  if (reason instanceof Error) return [reason.message, reason.stack];
  if (typeof reason === "string") return [reason, undefined];
  try {
    return [JSON.stringify(reason), undefined];
  } catch {
    // Cycles and BigInts cannot be written as JSON.
    return [String(reason), undefined];
  }
}

/** The message and detail of a window error event. */
export function describeErrorEvent(event: ErrorEvent): [string, string | undefined] {
  const error: unknown = event.error;
  if (error !== null && typeof error === "object") {
    return [event.message, (error as { stack?: unknown }).stack?.toString()];
  }
  return [event.message, `${event.filename}:${event.lineno}`];
}

export function installFailureListeners(report = reportUiError): void {
  window.addEventListener("error", (event) => {
    const [message, detail] = describeErrorEvent(event);
    report(message, detail);
  });
  window.addEventListener("unhandledrejection", (event) => {
    const [message, detail] = describeRejection(event.reason);
    report(message, detail);
  });
}
