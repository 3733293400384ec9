// The setup wizard's field templates and the pure steps on them.
import type { FieldInput } from "../../lib/types";

/** A field as the wizard holds it before anything is stored. */
export interface FieldTemplate extends FieldInput {
  selected: boolean;
  /** Tells templates apart; never sent. */
  uid: number;
}

const template = (
  label: string,
  kind: FieldInput["kind"],
  changes: Partial<Omit<FieldTemplate, "uid" | "label" | "kind">> = {},
): Omit<FieldTemplate, "uid"> => ({
  label,
  kind,
  required: false,
  showInList: true,
  options: [],
  selected: false,
  ...changes,
});

const templateList = [
  template("Name", "text", { required: true, selected: true }),
  template("Phone", "phone", { selected: true }),
  template("Email", "email", { selected: true }),
  template("Car", "text"),
  template("Plate", "text"),
  template("Status", "select", {
    selected: true,
    options: [
      { value: "New", color: "blue" },
      { value: "Active", color: "green" },
      { value: "Overdue", color: "amber" },
      { value: "Inactive", color: "gray" },
    ],
  }),
  template("Procedure", "text"),
  template("Address", "text", { showInList: false }),
  template("Notes", "longtext", { showInList: false }),
];

/** A fresh copy of the nine templates, each its own object. */
export function fieldTemplates(): FieldTemplate[] {
  return templateList.map((t, uid) => ({ ...t, options: t.options.map((o) => ({ ...o })), uid }));
}

export const wizardSteps = ["Start", "Choose fields", "Review"] as const;

/** Only the five members the native side reads. */
export function templateFieldInput(t: FieldTemplate): FieldInput {
  return { label: t.label, kind: t.kind, required: t.required, showInList: t.showInList, options: t.options };
}

/**
 * Swaps a selected template with its selected neighbour; the list becomes
 * the selected templates in their new order, then the unselected ones.
 */
export function moveTemplate(list: readonly FieldTemplate[], uid: number, delta: -1 | 1): FieldTemplate[] {
  const selected = list.filter((t) => t.selected);
  const at = selected.findIndex((t) => t.uid === uid);
  const to = at + delta;
  if (at < 0 || to < 0 || to >= selected.length) return [...list];
  [selected[at], selected[to]] = [selected[to], selected[at]];
  return [...selected, ...list.filter((t) => !t.selected)];
}

export function appendTemplate(list: readonly FieldTemplate[], field: FieldInput): FieldTemplate[] {
  const uid = list.reduce((max, t) => Math.max(max, t.uid), -1) + 1;
  return [...list, { ...templateFieldInput({ ...field, selected: true, uid }), selected: true, uid }];
}
