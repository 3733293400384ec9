// The card the setup screens sit on: an optional header, the body, a footer row.
import type { ReactNode } from "react";

export interface SetupFrameProps {
  header?: ReactNode;
  footer?: ReactNode;
  children: ReactNode;
}

export function SetupFrame({ header, footer, children }: SetupFrameProps) {
  return (
    <div className="flex min-h-screen items-start justify-center bg-zinc-50 p-6">
      <div className="w-full max-w-4xl rounded-xl bg-surface shadow-sm ring-1 ring-zinc-200">
        {header && <div className="border-b border-zinc-200 px-6 py-4">{header}</div>}
        <div className="px-6 py-6">{children}</div>
        {footer && (
          <div className="flex items-center justify-end gap-2 border-t border-zinc-200 px-6 py-4">{footer}</div>
        )}
      </div>
    </div>
  );
}
