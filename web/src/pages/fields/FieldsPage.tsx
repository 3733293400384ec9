// Placeholder until the page is built; the shell already routes to it.
import type { FieldsPageProps } from "../../app/pageProps";

export function FieldsPage(_props: FieldsPageProps) {
  return <div className="p-8 text-sm text-zinc-500">Fields</div>;
}
