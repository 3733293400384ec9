import { useRef, useState } from "react";
import { Check, Copy } from "lucide-react";
import { cancelClipboardClear, copyText, scheduleClipboardClear } from "../lib/clipboard";
import { describeRejection, reportUiError } from "../lib/errorReport";
import { Button } from "./controls";
import { announce } from "./Announcer";

const kCopied = "Copied (cleared from the clipboard in 1 minute)";

/** Shows a recovery key once, with a copy button whose copy is cleared a minute later. */
export function RecoveryKeyBox({ recoveryKey }: { recoveryKey: string }) {
  const [copied, setCopied] = useState(false);
  // Deliberately not cancelled on unmount: the clear must happen after the screen is left.
  const pending = useRef<number | null>(null);

  const copy = async () => {
    try {
      await copyText(recoveryKey);
    } catch (failure) {
      reportUiError(...describeRejection(failure)); // the button keeps its first text
      return;
    }
    cancelClipboardClear(pending.current);
    pending.current = scheduleClipboardClear(recoveryKey);
    setCopied(true);
    announce(kCopied);
  };

  return (
    <div className="space-y-2">
      {/* A read-only text box: a screen reader reaches it by Tab and reads it
          character by character with the arrows, as it reads no static text. */}
      <input
        readOnly
        aria-label="Recovery key"
        value={recoveryKey}
        autoComplete="off"
        spellCheck={false}
        className="selectable block w-full whitespace-nowrap rounded-lg border-2 border-dashed border-indigo-300 bg-indigo-50 px-3 py-3 text-center font-mono text-[13px] text-zinc-900"
      />
      {/* The button's new name is not said by itself: the announcement is. */}
      <Button className="w-full justify-center text-xs" icon={copied ? Check : Copy} onClick={() => void copy()}>
        {copied ? kCopied : "Copy to clipboard"}
      </Button>
    </div>
  );
}
