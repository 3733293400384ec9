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
      <div className="relative w-full max-w-sm rounded-2xl border border-zinc-200/70 bg-surface/85 p-6 shadow-2xl backdrop-blur-xl">
        {onBack && (
          <Button variant="ghost" size="icon" className="absolute left-3 top-3" aria-label="Back" title="Back" onClick={onBack}>
            <ArrowLeft className="h-4 w-4" aria-hidden="true" />
          </Button>
        )}
        <div className="mb-6 flex flex-col items-center text-center">
          <div className="mb-3 flex h-12 w-12 items-center justify-center rounded-full bg-indigo-50 text-indigo-600">
            <Icon className="h-6 w-6" aria-hidden="true" />
          </div>
          <h1 className="text-xl font-semibold text-zinc-900">{title}</h1>
          <p className="mt-1 text-sm text-zinc-500">{subtitle}</p>
        </div>
        {children}
      </div>
    </BackdropFrame>
  );
}
