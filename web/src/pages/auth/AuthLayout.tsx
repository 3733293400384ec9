import type { ReactNode } from "react";
import { ArrowLeft } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import { BackdropFrame, Button } from "../../components";

export interface AuthLayoutProps {
  icon: LucideIcon;
  title: string;
  subtitle: string;
  children: ReactNode;
  onBack?: () => void;
}

/** The frame of the screens shown while no workspace is open. */
export function AuthLayout({ icon: Icon, title, subtitle, children, onBack }: AuthLayoutProps) {
  return (
    <BackdropFrame>
      <div className="relative w-full max-w-sm rounded-2xl border border-zinc-200/70 bg-surface/85 p-5 shadow-2xl backdrop-blur-xl">
        {onBack && (
          <Button variant="ghost" size="icon" className="absolute left-3 top-3" aria-label="Back" title="Back" onClick={onBack}>
            <ArrowLeft className="h-4 w-4" aria-hidden="true" />
          </Button>
        )}
        {/* In a short window the disc stands beside the title, so that the card fits. */}
        <div className="mb-6 flex flex-col items-center text-center short:mb-4 short:flex-row short:flex-wrap short:justify-center short:gap-x-3">
          <div className="mb-3 flex h-12 w-12 items-center justify-center rounded-full bg-indigo-50 text-indigo-600 short:mb-0 short:h-10 short:w-10">
            <Icon className="h-6 w-6" aria-hidden="true" />
          </div>
          <h1 className="text-xl font-semibold text-zinc-900">{title}</h1>
          <p className="mt-1 text-sm text-zinc-500 short:basis-full">{subtitle}</p>
        </div>
        {children}
      </div>
    </BackdropFrame>
  );
}
