// The card the setup screens sit on: an optional header, the body, a footer
// row; in the sign-in screens' frame, so that setting up reads as the next
// step after creating the workspace.
import type { ReactNode } from "react";
import { BackdropFrame } from "../../components";

export interface SetupFrameProps {
  header?: ReactNode;
  footer?: ReactNode;
  children: ReactNode;
}

export function SetupFrame({ header, footer, children }: SetupFrameProps) {
  return (
    <BackdropFrame wide>
      <div className="w-full max-w-4xl rounded-2xl border border-zinc-200/70 bg-surface/85 shadow-2xl backdrop-blur-xl">
        {header && <div className="border-b border-zinc-200 px-6 py-4">{header}</div>}
        <div className="px-6 py-6">{children}</div>
        {footer && (
          <div className="flex items-center justify-end gap-2 border-t border-zinc-200 px-6 py-4">{footer}</div>
        )}
      </div>
    </BackdropFrame>
  );
}
