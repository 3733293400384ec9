// Placeholder until the dialog is built; the shell already owns and opens it.
import type { VisitDoneDialogProps } from "../../app/pageProps";

export function VisitDoneDialog(_props: VisitDoneDialogProps) {
  return null;
}
