// Record shapes the import exchanges with the native side.

export type FieldKind =
  | "text"
  | "longtext"
  | "phone"
  | "email"
  | "number"
  | "date"
  | "datetime"
  | "boolean"
  | "select";

export type OptionColor = "gray" | "blue" | "green" | "amber" | "red" | "purple" | "teal" | "pink";

export const optionColors: readonly OptionColor[] = [
  "gray",
  "blue",
  "green",
  "amber",
  "red",
  "purple",
  "teal",
  "pink",
];

export interface SelectOption {
  value: string;
  color: string;
}

export interface FieldInput {
  label: string;
  kind: FieldKind;
  required: boolean;
  showInList: boolean;
  options: SelectOption[];
}

export interface Field extends FieldInput {
  id: number;
  key: string;
  position: number;
  archived: boolean;
}

export type ImportValue = string | number | boolean | null;

export interface ImportRow {
  line: number;
  values: Record<string, ImportValue>;
  lastVisit: string | null;
  nextVisit: string | null;
}
