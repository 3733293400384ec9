// Placeholder until the dialog is built; the shell already owns and opens it.
import type { ClientDialogProps } from "../../app/pageProps";

export function ClientDialog(_props: ClientDialogProps) {
  return null;
}
