// The page's building blocks. Colours come from the stylesheet's tokens, so
// every control follows the theme.
import type {
  ButtonHTMLAttributes,
  InputHTMLAttributes,
  LabelHTMLAttributes,
  ReactNode,
  SelectHTMLAttributes,
  TextareaHTMLAttributes,
} from "react";
import { useId } from "react";
import { ArrowDown, ArrowUp } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import { colorStyle } from "../lib/format";
import { cx } from "./cx";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";
export type ButtonSize = "sm" | "md" | "icon";

const buttonVariants: Record<ButtonVariant, string> = {
  primary: "bg-primary text-white hover:bg-primary-hover",
  secondary: "border border-zinc-300 bg-surface text-zinc-800 hover:bg-zinc-50",
  ghost: "text-zinc-600 hover:bg-zinc-100 hover:text-zinc-900",
  danger: "bg-danger text-white hover:bg-danger-hover",
};

const buttonSizes: Record<ButtonSize, string> = {
  sm: "h-8 px-3 text-xs",
  md: "h-9 px-4 text-sm",
  icon: "h-8 w-8 justify-center",
};

// A toggle that is on (pressed, or open) keeps this look under the pointer
// too: a hover ground would hide its state until the pointer moved away.
const kToggleOn = "border border-indigo-300 bg-indigo-50 text-indigo-700";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  icon?: LucideIcon;
  /** For a toggle: drawn in the state colour while true. */
  on?: boolean;
}

/** A button that submits nothing unless given type "submit". */
export function Button({
  variant = "secondary",
  size = "md",
  type = "button",
  icon: Icon,
  on = false,
  className,
  children,
  ...rest
}: ButtonProps) {
  return (
    <button
      type={type}
      className={cx(
        "inline-flex shrink-0 items-center gap-2 whitespace-nowrap rounded-md font-medium transition-colors",
        "disabled:pointer-events-none disabled:opacity-50",
        on ? kToggleOn : buttonVariants[variant],
        buttonSizes[size],
        className,
      )}
      {...rest}
    >
      {Icon && <Icon className="h-4 w-4 shrink-0" aria-hidden="true" />}
      {children}
    </button>
  );
}

const fieldClass = cx(
  "w-full rounded-md border border-zinc-300 bg-surface px-3 text-sm text-zinc-900 placeholder:text-zinc-400",
  "focus:border-indigo-500 focus:outline-none focus:ring-2 focus:ring-indigo-500/20",
  "disabled:bg-zinc-50 disabled:text-zinc-500",
);

export function Input({ className, ...rest }: InputHTMLAttributes<HTMLInputElement>) {
  return <input className={cx(fieldClass, "h-9", className)} {...rest} autoComplete="off" />;
}

export function Textarea({ className, ...rest }: TextareaHTMLAttributes<HTMLTextAreaElement>) {
  return <textarea className={cx(fieldClass, "py-2", className)} {...rest} autoComplete="off" />;
}

export function Select({ className, children, ...rest }: SelectHTMLAttributes<HTMLSelectElement>) {
  return (
    <select className={cx(fieldClass, "select-arrow h-9 pr-8", className)} {...rest}>
      {children}
    </select>
  );
}

export interface LabelProps extends LabelHTMLAttributes<HTMLLabelElement> {
  hint?: string;
}

export function Label({ hint, className, children, ...rest }: LabelProps) {
  return (
    <label className={cx("mb-1 block text-sm font-medium text-zinc-800", className)} {...rest}>
      {children}
      {hint && (
        <>
          {" "}
          <span className="font-normal text-zinc-500">{hint}</span>
        </>
      )}
    </label>
  );
}

export interface CheckboxProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: ReactNode;
  description?: ReactNode;
  disabled?: boolean;
  className?: string;
}

export function Checkbox({ checked, onChange, label, description, disabled, className }: CheckboxProps) {
  return (
    <label
      className={cx(
        "flex cursor-pointer items-start gap-2.5 text-sm",
        disabled && "pointer-events-none opacity-50",
        className,
      )}
    >
      <input
        type="checkbox"
        className="mt-0.5 h-4 w-4 shrink-0 accent-indigo-600"
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span>
        <span className="block text-zinc-800">{label}</span>
        {description && <span className="mt-0.5 block text-xs text-zinc-500">{description}</span>}
      </span>
    </label>
  );
}

export function Badge({ color, children }: { color: string; children: ReactNode }) {
  const style = colorStyle(color);
  return (
    <span
      className={cx(
        "inline-flex items-center gap-1.5 whitespace-nowrap rounded-full px-2 py-0.5 text-xs font-medium",
        style.badge,
      )}
    >
      <span className={cx("h-1.5 w-1.5 shrink-0 rounded-full", style.dot)} aria-hidden="true" />
      {children}
    </span>
  );
}

/**
 * The error line under a screen's controls; nothing at all when empty. Each
 * new text is a new alert: a text changed in place raises no event that a
 * screen reader announces.
 */
export function ErrorText({ text, className, id }: { text: string; className?: string; id?: string }) {
  if (!text) return null;
  return (
    <p key={text} id={id} role="alert" className={cx("selectable rounded-md bg-red-50 px-3 py-2 text-sm text-red-700", className)}>
      {text}
    </p>
  );
}

/** What ties an input to its error line: read with the input, which is invalid while it shows. */
export interface ErrorTie {
  "aria-describedby"?: string;
  "aria-invalid"?: true;
}

/**
 * The id of a screen's error line and the attributes of the inputs that the
 * error concerns. `tie(concerned)` gives nothing while there is no error, so
 * an input nobody has yet submitted is never announced as invalid.
 */
export function useErrorLine(error: string) {
  const errorId = `${useId()}-error`;
  const tie = (concerned = true): ErrorTie => (error && concerned ? { "aria-describedby": errorId, "aria-invalid": true } : {});
  return { errorId, tie };
}

export interface ReorderButtonsProps {
  /** What is moved, in the buttons' names: a list's rows look alike to a screen reader. */
  name: string;
  index: number;
  count: number;
  onMove: (delta: -1 | 1) => void;
}

export function ReorderButtons({ name, index, count, onMove }: ReorderButtonsProps) {
  const arrow = "flex h-6 w-6 items-center justify-center rounded text-zinc-500 hover:bg-zinc-100 hover:text-zinc-900 disabled:pointer-events-none disabled:opacity-30";
  return (
    <div className="flex flex-col">
      <button type="button" className={arrow} aria-label={`Move ${name} up`} title="Move up" disabled={index <= 0} onClick={() => onMove(-1)}>
        <ArrowUp className="h-3.5 w-3.5" aria-hidden="true" />
      </button>
      <button
        type="button"
        className={arrow}
        aria-label={`Move ${name} down`}
        title="Move down"
        disabled={index >= count - 1}
        onClick={() => onMove(1)}
      >
        <ArrowDown className="h-3.5 w-3.5" aria-hidden="true" />
      </button>
    </div>
  );
}

export interface EmptyStateProps {
  icon: LucideIcon;
  title: string;
  text?: ReactNode;
  action?: ReactNode;
}

export function EmptyState({ icon: Icon, title, text, action }: EmptyStateProps) {
  return (
    <div className="flex flex-col items-center px-6 py-12 text-center">
      <div className="mb-4 flex h-12 w-12 items-center justify-center rounded-full bg-indigo-50 text-indigo-600">
        <Icon className="h-6 w-6" aria-hidden="true" />
      </div>
      <h2 className="text-base font-semibold text-zinc-900">{title}</h2>
      {text && <p className="mt-1 max-w-sm text-sm text-zinc-500">{text}</p>}
      {action && <div className="mt-4">{action}</div>}
    </div>
  );
}

/** In place of a list or an empty state while its data is still arriving. */
export function LoadingState() {
  return (
    <p role="status" className="px-6 py-12 text-center text-sm text-zinc-500">
      Loading…
    </p>
  );
}
