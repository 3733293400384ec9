// Placeholder until the page is built; the shell already routes to it.
export function AboutPage() {
  return <div className="p-8 text-sm text-zinc-500">About</div>;
}
