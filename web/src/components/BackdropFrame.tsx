import type { ReactNode } from "react";

export interface BackdropFrameProps {
  children: ReactNode;
}

/**
 * The frame of every screen shown before the main shell (sign-in, recovery,
 * setup, CSV import): the background picture, the product mark in the top left
 * corner, the content centred, and the line on where the data lives. The whole
 * frame scrolls when the window is too small for its content.
 */
export function BackdropFrame({ children }: BackdropFrameProps) {
  return (
    <div className="auth-bg relative flex h-full flex-col overflow-y-auto">
      <div className="absolute left-5 top-4 flex items-center gap-2 text-sm font-semibold text-zinc-800">
        <img src="/app-icon.svg" alt="" className="h-7 w-7" />
        Tovarelle
      </div>
      <main className="flex flex-1 items-center justify-center px-4 py-14 short:py-3">{children}</main>
      <p className="pb-4 text-center text-xs text-zinc-600 short:pb-2">Your data stays on this computer, encrypted.</p>
    </div>
  );
}
