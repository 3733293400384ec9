// Placeholder until the page is built; the shell already routes to it.
import type { DashboardProps } from "../../app/pageProps";

export function Dashboard(_props: DashboardProps) {
  return <div className="p-8 text-sm text-zinc-500">Dashboard</div>;
}
