// The sidebar's mark on Help: errors were logged since the user last opened
// Help. Checked on opening, on every page but Help, and on every new report.
import { useCallback, useEffect, useState } from "react";
import { api } from "../lib/api";
import { kErrorLoggedEvent } from "../lib/errorReport";
import { readPref, writePref } from "../lib/prefs";
import type { PageName } from "./Sidebar";

function errorsSeenAt(): number {
  const seen = Number(readPref("errorsSeenAt"));
  return Number.isFinite(seen) ? seen : 0;
}

/** Whether the mark shows, checked again on each page shown but Help, and how Help clears it. */
export function useNewErrors(page: PageName): { newErrors: boolean; markErrorsSeen: () => void } {
  const [newErrors, setNewErrors] = useState(false);

  const checkNewErrors = useCallback(async () => {
    try {
      const log = await api.errorLog();
      setNewErrors(log.length > 0 && log[0].at > errorsSeenAt());
    } catch {
      // The mark stays as it was.
    }
  }, []);

  const markErrorsSeen = useCallback(() => {
    writePref("errorsSeenAt", String(Date.now()));
    setNewErrors(false);
  }, []);

  useEffect(() => {
    if (page !== "help") void checkNewErrors();
  }, [page, checkNewErrors]);
  useEffect(() => {
    const onLogged = () => void checkNewErrors();
    window.addEventListener(kErrorLoggedEvent, onLogged);
    return () => window.removeEventListener(kErrorLoggedEvent, onLogged);
  }, [checkNewErrors]);

  return { newErrors, markErrorsSeen };
}
