import { useState } from "react";
import type { FormEvent } from "react";
import { errorText } from "../../lib/api";

/**
 * A form's busy flag, error line and submit handler. On success busy stays on:
 * the screen state moves on and replaces the form.
 */
export function useFormSubmit(action: () => Promise<unknown>) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const onSubmit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setError("");
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };
  return { busy, error, onSubmit };
}

export const kPasswordsDiffer = "The passwords don't match.";
