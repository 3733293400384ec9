// Placeholder until the page is built; the shell already routes to it.
import type { SettingsPageProps } from "../../app/pageProps";

export function SettingsPage(_props: SettingsPageProps) {
  return <div className="p-8 text-sm text-zinc-500">Settings</div>;
}
