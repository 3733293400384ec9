// The setup screen of a workspace without fields. Nothing is stored until the
// one complete_setup call succeeds; leaving the screen discards the choices.
//
//   1 Start ──"Choose fields"──▶ 2 Choose fields ──Continue──▶ 3 Review ──Create workspace──▶ onDone
//      │                          ▲ Back                        │ Back
//      └──"Import from CSV"──▶ CsvImport (Back returns to 1; its end calls onDone)
import { useState } from "react";
import type { ReactNode } from "react";
import { ArrowRight, Check, FileSpreadsheet, ListChecks, Plus } from "lucide-react";
import { Badge, Button, ErrorText, ReorderButtons, cx } from "../../components";
import { useStepFocus } from "../../components/focus";
import { api, errorText } from "../../lib/api";
import { fieldKindLabels } from "../../lib/format";
import type { FieldInput } from "../../lib/types";
import { CsvImport } from "./CsvImport";
import { SetupFrame } from "./SetupFrame";
import { FieldEditor } from "../../components/FieldEditor";
import {
  appendTemplate,
  fieldTemplates,
  moveTemplate,
  templateFieldInput,
  wizardSteps,
} from "./templates";


type Editing = null | { isNew: true } | { isNew: false; uid: number };

export interface SetupWizardProps {
  /** Setup is complete; the frame reads the status again. */
  onDone: () => void;
}

export function SetupWizard({ onDone }: SetupWizardProps) {
  const [step, setStep] = useState<1 | 2 | 3>(1);
  const [showCsv, setShowCsv] = useState(false);
  const [templates, setTemplates] = useState(fieldTemplates);
  const [editing, setEditing] = useState<Editing>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  useStepFocus(showCsv ? "csv" : step);

  if (showCsv) return <CsvImport onBack={() => setShowCsv(false)} onDone={onDone} />;

  const selected = templates.filter((t) => t.selected);
  const editedTemplate = editing && !editing.isNew ? templates.find((t) => t.uid === editing.uid) : undefined;

  const toggle = (uid: number) =>
    setTemplates((list) => list.map((t) => (t.uid === uid ? { ...t, selected: !t.selected } : t)));

  const saveEdit = (draft: FieldInput) => {
    if (!editing) return;
    if (editing.isNew) setTemplates((list) => appendTemplate(list, draft));
    else
      setTemplates((list) =>
        list.map((t) => (t.uid === editing.uid ? { ...t, ...templateFieldInput({ ...t, ...draft }) } : t)),
      );
  };

  const create = async () => {
    setError("");
    setBusy(true);
    try {
      await api.completeSetup(selected.map(templateFieldInput));
      onDone();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  let body: ReactNode;
  let footer: ReactNode = null;
  if (step === 1) {
    body = (
      <>
        <h1 className="text-xl font-semibold text-zinc-900">Let's set up your workspace</h1>
        <p className="mt-2 text-sm text-zinc-600">
          Tovarelle builds the client form, the list columns, and the filters from your fields. Visits are kept
          separately, in each client's history. How do you want to start?
        </p>
        <div className="mt-6 grid gap-4 sm:grid-cols-2">
          <ChoiceButton
            icon={<ListChecks className="h-6 w-6" aria-hidden="true" />}
            title="Choose fields"
            text="Pick from common fields like name, phone, and car, or add your own. Start with an empty client list."
            onClick={() => setStep(2)}
          />
          <ChoiceButton
            icon={<FileSpreadsheet className="h-6 w-6" aria-hidden="true" />}
            title="Import from CSV"
            text="Already have a client list in Excel? Fields are created from its columns and all clients are imported."
            onClick={() => setShowCsv(true)}
          />
        </div>
      </>
    );
  } else if (step === 2) {
    body = (
      <>
        <h1 className="text-xl font-semibold text-zinc-900">What do you track for each client?</h1>
        <p className="mt-2 text-sm text-zinc-600">
          Select the fields you need, or add your own. Visit dates are tracked separately.
        </p>
        <div className="mt-6 grid grid-cols-2 gap-3 sm:grid-cols-3">
          {templates.map((t) => (
            <button
              key={t.uid}
              type="button"
              aria-pressed={t.selected}
              onClick={() => toggle(t.uid)}
              className={cx(
                "flex items-start gap-3 rounded-lg border p-3 text-left transition-colors",
                t.selected ? "border-indigo-500 bg-indigo-50" : "border-zinc-200 bg-surface hover:bg-zinc-50",
              )}
            >
              <span
                aria-hidden="true"
                className={cx(
                  "mt-0.5 flex h-4 w-4 shrink-0 items-center justify-center rounded border",
                  t.selected ? "border-primary bg-primary text-white" : "border-zinc-300",
                )}
              >
                {t.selected && <Check className="h-3 w-3" />}
              </span>
              <span>
                <span className="block text-sm font-medium text-zinc-900">{t.label}</span>
                <span className={cx("block text-xs", t.selected ? "text-zinc-600" : "text-zinc-500")}>{fieldKindLabels[t.kind]}</span>
              </span>
            </button>
          ))}
          <button
            type="button"
            onClick={() => setEditing({ isNew: true })}
            className="flex items-center gap-3 rounded-lg border border-dashed border-zinc-300 p-3 text-left text-sm font-medium text-zinc-700 hover:bg-zinc-50"
          >
            <Plus className="h-4 w-4" aria-hidden="true" />
            Custom field
          </button>
        </div>
      </>
    );
    footer = (
      <>
        <Button onClick={() => setStep(1)}>Back</Button>
        <Button variant="primary" disabled={selected.length === 0} onClick={() => setStep(3)}>
          Continue with {selected.length} fields
          <ArrowRight className="h-4 w-4" aria-hidden="true" />
        </Button>
      </>
    );
  } else {
    body = (
      <>
        <h1 className="text-xl font-semibold text-zinc-900">Review your fields</h1>
        <p className="mt-2 text-sm text-zinc-600">
          Set the order and behavior. The first short-text field is used as the client's name.
        </p>
        <ul className="mt-6 divide-y divide-zinc-200 rounded-lg border border-zinc-200">
          {selected.map((t, index) => (
            <li key={t.uid} className="flex items-center gap-3 px-3 py-2">
              <ReorderButtons
                name={t.label}
                index={index}
                count={selected.length}
                onMove={(delta) => setTemplates((list) => moveTemplate(list, t.uid, delta))}
              />
              <div className="min-w-0 flex-1">
                <div className="text-sm font-medium text-zinc-900">
                  {t.label}
                  {t.required && <span className="ml-0.5 text-red-600">*</span>}
                </div>
                <div className="flex flex-wrap items-center gap-1 text-xs text-zinc-500">
                  <span>
                    {fieldKindLabels[t.kind]}
                    {t.showInList && " · In list"}
                  </span>
                  {t.kind === "select" &&
                    t.options.map((o, i) => (
                      <Badge key={i} color={o.color}>
                        {o.value}
                      </Badge>
                    ))}
                </div>
              </div>
              <Button
                size="sm"
                variant="ghost"
                aria-label={`Edit ${t.label}`}
                onClick={() => setEditing({ isNew: false, uid: t.uid })}
              >
                Edit
              </Button>
              <Button size="sm" variant="ghost" aria-label={`Remove ${t.label}`} onClick={() => toggle(t.uid)}>
                Remove
              </Button>
            </li>
          ))}
        </ul>
        <p className="mt-4 text-sm text-zinc-500">
          Visits aren't fields: each client gets a visit history and a planned next visit, which the calendar and
          dashboard show.
        </p>
        <ErrorText text={error} className="mt-4" />
      </>
    );
    footer = (
      <>
        <Button onClick={() => setStep(2)} disabled={busy}>
          Back
        </Button>
        <Button variant="primary" disabled={busy || selected.length === 0} onClick={() => void create()}>
          {busy ? "Creating…" : "Create workspace"}
        </Button>
      </>
    );
  }

  return (
    <SetupFrame header={<StepBar current={step} />} footer={footer}>
      {body}
      <FieldEditor
        open={editing !== null}
        isNew={editing?.isNew ?? true}
        initial={editedTemplate}
        onClose={() => setEditing(null)}
        onSave={saveEdit}
      />
    </SetupFrame>
  );
}

function ChoiceButton({ icon, title, text, onClick }: { icon: ReactNode; title: string; text: string; onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="flex flex-col items-start gap-3 rounded-xl border border-zinc-200 bg-surface p-5 text-left transition-colors hover:border-indigo-500 hover:bg-indigo-50"
    >
      <span className="flex h-10 w-10 items-center justify-center rounded-full bg-indigo-50 text-indigo-600">
        {icon}
      </span>
      <span className="flex items-center gap-1 text-base font-semibold text-zinc-900">
        {title}
        <ArrowRight className="h-4 w-4" aria-hidden="true" />
      </span>
      <span className="text-sm text-zinc-600">{text}</span>
    </button>
  );
}

function StepBar({ current }: { current: number }) {
  return (
    <ol className="flex items-center gap-3 text-sm" aria-label="Setup steps">
      {wizardSteps.map((name, i) => {
        const number = i + 1;
        const done = number < current;
        const active = number === current;
        return (
          <li key={name} className="flex items-center gap-2" aria-current={active ? "step" : undefined}>
            <span
              className={cx(
                "flex h-6 w-6 items-center justify-center rounded-full text-xs font-semibold",
                active ? "bg-primary text-white" : done ? "bg-indigo-100 text-indigo-700" : "bg-zinc-100 text-zinc-600",
              )}
            >
              {done ? <Check className="h-3.5 w-3.5" aria-label="done" /> : number}
            </span>
            <span className={cx(active ? "font-medium text-zinc-900" : "text-zinc-500")}>{name}</span>
            {number < wizardSteps.length && <span className="h-px w-8 bg-zinc-200" aria-hidden="true" />}
          </li>
        );
      })}
    </ol>
  );
}
