// The band over the pages that says what commands cut off by a lock came to
// (see lib/heldNotices), each also spoken once, until the user dismisses it.
import { useEffect, useState } from "react";
import { Button } from "../components";
import { announce } from "../components/Announcer";
import { watchHeldNotices } from "../lib/heldNotices";

export function HeldNotices() {
  const [notices, setNotices] = useState<string[]>([]);
  useEffect(
    () =>
      watchHeldNotices((text) => {
        setNotices((shown) => [...shown, text]);
        announce(text);
      }),
    [],
  );
  if (notices.length === 0) return null;
  return (
    <div className="selectable flex items-start gap-3 border-b border-indigo-300 bg-indigo-50 px-6 py-2 text-sm text-indigo-700">
      <div className="min-w-0 flex-1">
        {notices.map((text, i) => (
          <p key={i}>{text}</p>
        ))}
      </div>
      <Button size="sm" variant="ghost" onClick={() => setNotices([])}>
        Dismiss
      </Button>
    </div>
  );
}
