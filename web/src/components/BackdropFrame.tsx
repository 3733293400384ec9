import type { ReactNode } from "react";
import { cx } from "./cx";

export interface BackdropFrameProps {
  children: ReactNode;
  /** A card wide enough to reach under the product mark in a narrow window. */
  wide?: boolean;
}

/**
 * The frame of every screen shown before the main shell (sign-in, recovery,
 * setup, CSV import): the background picture, the product mark in the top left
 * corner, the content centred, and the line on where the data lives. The whole
 * frame scrolls when the window is too small for its content.
 */
export function BackdropFrame({ children, wide = false }: BackdropFrameProps) {
  return (
    <div className="auth-bg relative flex h-full flex-col overflow-y-auto">
      <div className="absolute left-5 top-4 flex items-center gap-2 text-sm font-semibold text-zinc-800">
        <img src="/app-icon.svg" alt="" className="h-7 w-7" />
        Tovarelle
      </div>
      {/* A narrow card stays clear of the mark in the corner at any window
          size; a wide one keeps below it, however tall it is. */}
      <main className={cx("flex flex-1 items-center justify-center px-4 py-6 short:py-3", wide && "pt-14 short:pt-14")}>
        {children}
      </main>
      <p className="pb-4 text-center text-xs text-zinc-600 short:pb-2">Your data stays on this computer, encrypted.</p>
    </div>
  );
}
