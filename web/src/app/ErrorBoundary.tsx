import { Component } from "react";
import type { ErrorInfo, ReactNode } from "react";
import { reportUiError } from "../lib/errorReport";
import { Button } from "../components";

interface State {
  error: Error | null;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    const e = error instanceof Error ? error : new Error(String(error));
    reportUiError(e.message, `${e.stack ?? ""}\n\nComponent stack:${info.componentStack ?? ""}`);
  }

  override render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="flex h-full items-center justify-center p-6">
        <div className="w-full max-w-md rounded-xl border border-zinc-200 bg-surface p-6 shadow-lg">
          <h1 className="text-lg font-semibold text-zinc-900">Something went wrong</h1>
          <p className="mt-2 text-sm text-zinc-600">
            The problem was recorded under Help → Errors. Your data is safe; nothing unsaved in the open form was kept.
          </p>
          <p className="selectable mt-3 break-words font-mono text-xs text-zinc-500">{error.message}</p>
          <Button variant="primary" className="mt-4" onClick={() => window.location.reload()}>
            Reload the app
          </Button>
        </div>
      </div>
    );
  }
}
