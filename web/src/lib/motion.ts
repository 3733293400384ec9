// The desktop's "reduce animation" reaches the page as the media query
// prefers-reduced-motion. The stylesheet answers the query itself, but the web
// view restyles nothing when the query changes while the page is open; the
// class "reduce-motion" on the document element, kept in step with the query,
// makes the change take effect at once.
const kQuery = "(prefers-reduced-motion: reduce)";

export function followReducedMotion(): void {
  if (typeof matchMedia !== "function") return;
  const query = matchMedia(kQuery);
  const apply = () => document.documentElement.classList.toggle("reduce-motion", query.matches);
  apply();
  query.addEventListener("change", apply);
}
