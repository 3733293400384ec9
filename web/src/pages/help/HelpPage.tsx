// Placeholder until the page is built; the shell already routes to it.
import type { HelpPageProps } from "../../app/pageProps";

export function HelpPage(_props: HelpPageProps) {
  return <div className="p-8 text-sm text-zinc-500">Help</div>;
}
