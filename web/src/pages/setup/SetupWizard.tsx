// Placeholder until the page is built; the shell already routes to it.
import type { SetupWizardProps } from "../../app/pageProps";

export function SetupWizard(_props: SetupWizardProps) {
  return <div className="p-8 text-sm text-zinc-500">Setup</div>;
}
