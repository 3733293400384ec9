// Must stay the first import: the first app_status leaves before the modules
// below are evaluated.
import { firstStatus } from "./app/firstStatus";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { App } from "./app/App";
import { keepFocus } from "./components/focus";
import { ErrorBoundary } from "./app/ErrorBoundary";
import { installDropGuard } from "./lib/dragDrop";
import { installFailureListeners } from "./lib/errorReport";
import { followReducedMotion } from "./lib/motion";
import { initTheme } from "./lib/theme";

initTheme();
followReducedMotion();
installFailureListeners();
installDropGuard();
keepFocus();

const root = document.getElementById("root");
if (root) {
  // The status is usually in by now; rendering with it makes the first screen
  // the first render, without an empty one and a round trip in between.
  void firstStatus.then((first) =>
    createRoot(root).render(
      <StrictMode>
        <ErrorBoundary>
          <App first={first} />
        </ErrorBoundary>
      </StrictMode>,
    ),
  );
}
