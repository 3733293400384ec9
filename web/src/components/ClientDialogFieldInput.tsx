import { Checkbox, Input, Select, Textarea, type ErrorTie } from "./controls";
import { DateTimeField } from "./DateTimeField";
import type { Field, FieldValue } from "../lib/types";

export interface FieldValueInputProps {
  field: Field;
  value: FieldValue | undefined;
  onChange: (value: FieldValue) => void;
  /** Ties the input to the dialog's error line while that concerns this field. */
  errorTie?: ErrorTie;
}

/**
 * The field a refusal of the native side is about: its messages begin with
 * the field's label ("Name is required.", "Birthday must be a valid date.").
 * The longest label that fits wins, so "Phone 2" is not taken for "Phone".
 */
export function fieldOfMessage(fields: readonly Field[], message: string): Field | undefined {
  let found: Field | undefined;
  for (const field of fields) {
    if (field.label !== "" && message.startsWith(`${field.label} `) && field.label.length > (found?.label.length ?? -1)) found = field;
  }
  return found;
}

function text(value: FieldValue | undefined): string {
  return value === null || value === undefined ? "" : String(value);
}

/**
 * One client value's input by its field's kind. Values go back as entered:
 * the native side checks and converts them and answers with its messages.
 */
export function FieldValueInput({ field, value, onChange, errorTie }: FieldValueInputProps) {
  const common = {
    id: `field-${field.key}`,
    "aria-required": field.required || undefined,
    ...errorTie,
    value: text(value),
  };
  const onText = (e: { target: { value: string } }) => onChange(e.target.value);

  switch (field.kind) {
    case "longtext":
      return <Textarea {...common} rows={4} onChange={onText} />;
    case "phone":
      return <Input {...common} type="tel" onChange={onText} />;
    case "email":
      return <Input {...common} type="email" onChange={onText} />;
    case "number":
      return <Input {...common} type="number" step="any" onChange={onText} />;
    case "date":
    case "datetime":
      return <DateTimeField {...common} type={field.kind === "date" ? "date" : "datetime-local"} label={field.label} onValue={onChange} />;
    case "boolean":
      return (
        <span id={common.id}>
          <Checkbox checked={value === true} onChange={(checked) => onChange(checked)} label={field.label} />
        </span>
      );
    case "select": {
      const current = text(value);
      // A value that is no longer an option stays shown, and stays when saved unchanged.
      const stray = current !== "" && !field.options.some((o) => o.value === current);
      return (
        <Select {...common} onChange={onText}>
          <option value="">—</option>
          {field.options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.value}
            </option>
          ))}
          {stray && <option value={current}>{current}</option>}
        </Select>
      );
    }
    default:
      return <Input {...common} type="text" onChange={onText} />;
  }
}
