// The dialog that adds or edits one field definition. It works on a deep copy
// of the record, so Cancel leaves the source untouched; only the two checks
// below run here, every other rule comes back from the native side as text.
import { useState } from "react";
import { Plus, X } from "lucide-react";
import { Button, Checkbox, ErrorText, Input, Label, Select, useErrorLine } from "./controls";
import { Modal } from "./Modal";
import { cx } from "./cx";
import { errorText } from "../lib/api";
import { isEnter } from "../lib/keys";
import { colorStyle, fieldKindLabels, fieldKinds, optionColors } from "../lib/format";
import type { FieldInput, FieldKind, OptionColor } from "../lib/types";

const kNoOption = "Add at least one option.";

function newFieldDefaults(): FieldInput {
  return { label: "", kind: "text", required: false, showInList: true, options: [] };
}

export interface FieldEditorProps<T extends FieldInput> {
  open: boolean;
  /** The record to edit; absent for a new field. */
  initial?: T;
  isNew: boolean;
  onClose: () => void;
  /** Receives the working copy with its label trimmed; a failure's text stays in the dialog. */
  onSave: (draft: T | FieldInput) => void | Promise<void>;
}

export function FieldEditor<T extends FieldInput>(props: FieldEditorProps<T>) {
  if (!props.open) return null;
  // Mounted afresh on every opening, so the copy, error and busy flag reset.
  return <FieldEditorDialog {...props} />;
}

function copyOf<T extends FieldInput>(initial: T | undefined): T | FieldInput {
  const source = initial ?? newFieldDefaults();
  return { ...source, options: source.options.map((o) => ({ ...o })) };
}

function FieldEditorDialog<T extends FieldInput>({ initial, isNew, onClose, onSave }: FieldEditorProps<T>) {
  const [draft, setDraft] = useState(() => copyOf(initial));
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  const change = (changes: Partial<FieldInput>) => setDraft((d) => ({ ...d, ...changes }));
  const changeOption = (index: number, changes: Partial<{ value: string; color: OptionColor }>) =>
    setDraft((d) => ({ ...d, options: d.options.map((o, i) => (i === index ? { ...o, ...changes } : o)) }));

  const chooseKind = (kind: FieldKind) =>
    setDraft((d) =>
      kind === "select" && d.options.length === 0
        ? {
            ...d,
            kind,
            options: [
              { value: "Active", color: "green" },
              { value: "Inactive", color: "gray" },
            ],
          }
        : // A yes/no field is never required: its box is gone, so is the mark.
          { ...d, kind, required: kind === "boolean" ? false : d.required },
    );

  // The options' own error concerns the options; every other one, the name.
  const { errorId, tie } = useErrorLine(error);
  const noOption = error === kNoOption;

  const save = async () => {
    if (busy) return;
    setError("");
    const label = draft.label.trim();
    if (label === "") return setError("Enter a field name.");
    if (draft.kind === "select" && !draft.options.some((o) => o.value.trim() !== "")) {
      return setError(kNoOption);
    }
    setBusy(true);
    try {
      await onSave({ ...draft, label });
      onClose();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <Modal
      open
      onClose={onClose}
      title={isNew ? "Add field" : "Edit field"}
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" disabled={busy} onClick={() => void save()}>
            {isNew ? "Add field" : "Save"}
          </Button>
        </>
      }
    >
      <div className="space-y-4">
        <div>
          <Label htmlFor="field-editor-name">Name</Label>
          <Input
            id="field-editor-name"
            placeholder="Car model"
            {...tie(!noOption)}
            value={draft.label}
            onChange={(e) => change({ label: e.target.value })}
            onKeyDown={(e) => {
              if (isEnter(e) && !e.nativeEvent.isComposing) {
                e.preventDefault();
                void save();
              }
            }}
          />
        </div>
        <div>
          <Label htmlFor="field-editor-type">Type</Label>
          <Select
            id="field-editor-type"
            value={draft.kind}
            disabled={!isNew}
            onChange={(e) => chooseKind(e.target.value as FieldKind)}
          >
            {fieldKinds.map((kind) => (
              <option key={kind} value={kind}>
                {fieldKindLabels[kind]}
              </option>
            ))}
          </Select>
          {!isNew && (
            <p className="mt-1 text-xs text-zinc-500">The type can't be changed after the field is created.</p>
          )}
        </div>
        {draft.kind === "select" && (
          <div>
            <Label>Options</Label>
            <div className="space-y-2">
              {draft.options.map((option, index) => (
                <div key={index} className="flex items-center gap-2">
                  <div className="flex shrink-0 gap-1" role="group" aria-label="Colour">
                    {optionColors.map((color) => (
                      <button
                        key={color}
                        type="button"
                        aria-label={color}
                        aria-pressed={option.color === color}
                        title={color}
                        onClick={() => changeOption(index, { color })}
                        className={cx(
                          "h-5 w-5 rounded-full",
                          colorStyle(color).dot,
                          option.color === color && "ring-2 ring-indigo-500 ring-offset-2",
                        )}
                      />
                    ))}
                  </div>
                  <Input
                    placeholder="Option"
                    aria-label={`Option ${index + 1}`}
                    {...tie(noOption && index === 0)}
                    value={option.value}
                    onChange={(e) => changeOption(index, { value: e.target.value })}
                  />
                  <Button
                    variant="ghost"
                    size="icon"
                    aria-label="Remove option"
                    title="Remove option"
                    onClick={() => change({ options: draft.options.filter((_, i) => i !== index) })}
                  >
                    <X className="h-4 w-4" aria-hidden="true" />
                  </Button>
                </div>
              ))}
            </div>
            <Button
              size="sm"
              variant="ghost"
              icon={Plus}
              className="mt-2"
              onClick={() => change({ options: [...draft.options, { value: "", color: "blue" }] })}
            >
              Add option
            </Button>
          </div>
        )}
        <div className="space-y-3 rounded-lg bg-zinc-50 p-3">
          {draft.kind !== "boolean" && (
            <Checkbox checked={draft.required} onChange={(required) => change({ required })} label="Required" />
          )}
          <Checkbox
            checked={draft.showInList}
            onChange={(showInList) => change({ showInList })}
            label="Show as a column in the client list"
          />
        </div>
        <ErrorText id={errorId} text={error} />
      </div>
    </Modal>
  );
}
