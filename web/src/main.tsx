import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { App } from "./app/App";
import { ErrorBoundary } from "./app/ErrorBoundary";
import { installDropGuard } from "./lib/dragDrop";
import { installFailureListeners } from "./lib/errorReport";
import { initTheme } from "./lib/theme";

initTheme();
installFailureListeners();
installDropGuard();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <App />
      </ErrorBoundary>
    </StrictMode>,
  );
}
