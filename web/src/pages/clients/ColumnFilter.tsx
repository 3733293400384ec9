import { X } from "lucide-react";
import { Input, Select, cx } from "../../components";
import { dateFilterOptions, emptyMarker } from "../../lib/filters";
import type { Field } from "../../lib/types";

export interface ColumnFilterProps {
  field: Field;
  value: string;
  onChange: (value: string) => void;
}

const kActive = "border-indigo-500 bg-indigo-50";

/**
 * The filter control of one column, suited to its field's kind. It fills its
 * column and no more (the column is made wide enough for it), so filters never
 * cover their neighbours.
 */
export function ColumnFilter({ field, value, onChange }: ColumnFilterProps) {
  const name = `Filter ${field.label}`;
  const active = value !== "";
  const select = (options: { value: string; label: string }[]) => (
    <Select
      aria-label={name}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      className={cx("h-8 min-w-0 text-xs", active && kActive)}
    >
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </Select>
  );

  switch (field.kind) {
    case "select":
      return select([
        { value: "", label: "All" },
        ...field.options.map((o) => ({ value: o.value, label: o.value })),
        { value: emptyMarker, label: "(Empty)" },
      ]);
    case "boolean":
      return select([
        { value: "", label: "Any" },
        { value: "true", label: "Yes" },
        { value: "false", label: "No" },
      ]);
    case "date":
    case "datetime":
      return select([
        { value: "", label: "Any" },
        ...dateFilterOptions,
        { value: emptyMarker, label: "No date" },
      ]);
    default:
      return (
        <div className="relative w-full min-w-0">
          <Input
            aria-label={name}
            value={value}
            placeholder={field.kind === "number" ? ">5, 1-10" : "Contains…"}
            onChange={(e) => onChange(e.target.value)}
            className={cx("h-8 text-xs", active && cx(kActive, "pr-8"))}
          />
          {active && (
            <button
              type="button"
              aria-label={`Clear ${field.label} filter`}
              title={`Clear ${field.label} filter`}
              onClick={() => onChange("")}
              className="absolute right-1 top-1/2 flex h-6 w-6 -translate-y-1/2 items-center justify-center rounded text-zinc-500 hover:bg-zinc-200 hover:text-zinc-900"
            >
              <X className="h-3 w-3" aria-hidden="true" />
            </button>
          )}
        </div>
      );
  }
}
