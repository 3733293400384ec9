// Preferences live in the web view's local storage under one prefix, shared
// by every workspace on the computer. Storage may be unusable (private mode,
// quota): reads then give none and writes change nothing.
const kPrefix = "tovarelle.";

export function readPref(name: string): string | null {
  try {
    return window.localStorage.getItem(kPrefix + name);
  } catch {
    return null;
  }
}

export function writePref(name: string, value: string): void {
  try {
    window.localStorage.setItem(kPrefix + name, value);
  } catch {
    // A full or disabled storage only loses the preference for later runs.
  }
}
