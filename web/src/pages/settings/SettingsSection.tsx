// A card of the Settings page: icon, title, one-line description, controls, and the
// section's error and confirmation lines.
import type { ReactNode } from "react";
import type { LucideIcon } from "lucide-react";
import { ErrorText } from "../../components";

export interface SettingsSectionProps {
  icon: LucideIcon;
  title: string;
  description: string;
  error?: string;
  /** The error line's id, which the inputs it concerns refer to (useErrorLine). */
  errorId?: string;
  success?: string;
  children: ReactNode;
}

export function SettingsSection({ icon: Icon, title, description, error = "", errorId, success = "", children }: SettingsSectionProps) {
  return (
    <section className="rounded-xl border border-zinc-200 bg-surface p-5">
      <div className="flex items-start gap-3">
        <div className="flex h-9 w-9 shrink-0 items-center justify-center rounded-md bg-indigo-50 text-indigo-600">
          <Icon className="h-4 w-4" aria-hidden="true" />
        </div>
        <div>
          <h2 className="text-base font-semibold text-zinc-900">{title}</h2>
          <p className="text-sm text-zinc-500">{description}</p>
        </div>
      </div>
      <div className="mt-4 space-y-3">
        {children}
        <ErrorText id={errorId} text={error} />
        <SuccessText text={success} />
      </div>
    </section>
  );
}

export function SuccessText({ text }: { text: string }) {
  if (!text) return null;
  return <p className="selectable rounded-md bg-green-50 px-3 py-2 text-sm text-green-700">{text}</p>;
}
