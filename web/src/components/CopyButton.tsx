// A small button that copies a text and says so for a moment.
import { useEffect, useRef, useState } from "react";
import { Check, Copy } from "lucide-react";
import { Button } from "./controls";
import { announce } from "./Announcer";
import { copyText } from "../lib/clipboard";
import { describeRejection, reportUiError } from "../lib/errorReport";

export const kCopiedMs = 1500;

export interface CopyButtonProps {
  text: string;
  label?: string;
}

export function CopyButton({ text, label = "Copy" }: CopyButtonProps) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | null>(null);
  useEffect(() => () => {
    if (timer.current !== null) window.clearTimeout(timer.current);
  }, []);

  const copy = async () => {
    try {
      await copyText(text);
    } catch (failure) {
      reportUiError(...describeRejection(failure));
      return;
    }
    setCopied(true);
    announce("Copied");
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setCopied(false), kCopiedMs);
  };

  // The button's new name is not said by itself: the announcement is.
  return (
    <Button variant="ghost" size="sm" onClick={() => void copy()}>
      {copied ? <Check className="h-3.5 w-3.5 text-green-600" aria-hidden="true" /> : <Copy className="h-3.5 w-3.5" aria-hidden="true" />}
      {copied ? "Copied" : label}
    </Button>
  );
}
