// The one client dialog of the main shell: adds a new client (optionally with
// a first planned visit) or shows an existing one with its Details and
// History tabs, deletes it and records a visit as done.
//
// Each opening (a new target, or a new field list while open) mounts a fresh
// body, so nothing typed survives a close. An answer that arrives after its
// body has gone changes nothing on screen; a saved client still reaches the
// shell's list, since the native side has stored it.
import { useRef, useState } from "react";
import { Check, Trash2 } from "lucide-react";
import { Button, ErrorText, Label, useErrorLine } from "./controls";
import { DateTimeField } from "./DateTimeField";
import { Modal } from "./Modal";
import { cx } from "./cx";
import { FieldValueInput, fieldOfMessage } from "./ClientDialogFieldInput";
import { badDateMessage, kBadVisitDate, unreadableDateInput } from "./dateInputs";
import { VisitDoneDialog, submitOnEnter } from "./VisitDialog";
import { useMounted } from "./useMounted";
import { VisitHistory } from "./VisitHistory";
import { api, errorText } from "../lib/api";
import { bridge } from "../lib/bridge";
import { clientDisplayName, formatTimestamp, formatVisitDate, isOverdue } from "../lib/format";
import type { Client, Field, FieldValue, Period } from "../lib/types";
import { tabAfterKey } from "../lib/keys";
import { storedVisitDate } from "../lib/visitForm";

const kTabs = ["details", "history"] as const;

/** What the dialog shows: an existing client, or the start of a new one. */
export type FormTarget =
  | { kind: "edit"; client: Client }
  | { kind: "new"; values: Record<string, FieldValue>; plannedAt?: string };

export interface ClientDialogProps {
  target: FormTarget | null;
  fields: Field[];
  clients: Client[];
  periods: Period[];
  onClose: () => void;
  onSaved: (client: Client) => void;
  onDeleted: (id: number) => void;
}

export function ClientDialog(props: ClientDialogProps) {
  const { target, fields } = props;
  const [opening, setOpening] = useState({ target, fields, n: 0 });
  if (opening.target !== target || opening.fields !== fields) {
    setOpening({ target, fields, n: opening.n + 1 });
  }
  if (!target) return null;
  return <ClientDialogBody key={opening.n} {...props} target={target} />;
}

function initialValues(fields: readonly Field[], source: Record<string, FieldValue | undefined>) {
  const values: Record<string, FieldValue> = {};
  for (const field of fields) {
    const value = source[field.key];
    values[field.key] = value === undefined || value === null ? (field.kind === "boolean" ? false : null) : value;
  }
  return values;
}

function sameName(a: FieldValue | undefined, name: string): boolean {
  return a !== undefined && a !== null && String(a).trim().toLowerCase() === name.toLowerCase();
}

function ClientDialogBody({
  target,
  fields,
  clients,
  periods,
  onClose,
  onSaved,
  onDeleted,
}: ClientDialogProps & { target: FormTarget }) {
  const opened = target.kind === "edit" ? target.client : null;
  const [values, setValues] = useState(() => initialValues(fields, target.kind === "edit" ? target.client : target.values));
  const plannedAt = target.kind === "new" ? (target.plannedAt ?? "") : "";
  const [firstDate, setFirstDate] = useState(plannedAt.slice(0, 10));
  const [firstTime, setFirstTime] = useState(plannedAt.slice(11, 16));
  const [error, setError] = useState("");
  // The id of the input the error line concerns, when it concerns one.
  const [errorInput, setErrorInput] = useState<string | null>(null);
  const { errorId, tie } = useErrorLine(error);
  const [busy, setBusy] = useState(false);
  const saving = useRef(false);
  const [tab, setTab] = useState<(typeof kTabs)[number]>("details");
  const [count, setCount] = useState<number | null>(null);
  const [current, setCurrent] = useState<Client | null>(opened);
  const [visitDoneOpen, setVisitDoneOpen] = useState(false);
  const [version, setVersion] = useState(0);
  const mounted = useMounted();
  const detailsRef = useRef<HTMLDivElement>(null);

  const save = async () => {
    if (saving.current) return;
    const unreadable = unreadableDateInput(detailsRef.current);
    if (unreadable) {
      const field = fields.find((f) => `field-${f.key}` === unreadable.id);
      setError(field ? badDateMessage(field) : kBadVisitDate);
      setErrorInput(unreadable.id);
      return;
    }
    saving.current = true;
    setBusy(true);
    setError("");
    try {
      if (!current) {
        const nameField = fields.find((f) => f.kind === "text");
        const name = nameField ? String(values[nameField.key] ?? "").trim() : "";
        if (nameField && name !== "" && clients.some((c) => sameName(c[nameField.key], name))) {
          const ok = await bridge().confirm(
            `A client named "${name}" already exists. Add another client with the same name?\n\n` +
              "To change the existing client instead, cancel and open them from the list or calendar.",
            { title: "Client already exists", kind: "warning", okLabel: "Add anyway", cancelLabel: "Cancel" },
          );
          if (!ok) return;
        }
      }
      let saved = await api.saveClient(current ? current.id : null, values);
      if (!current && firstDate !== "") {
        try {
          saved = (await api.planVisit(saved.id, storedVisitDate(firstDate, firstTime), null)).client;
        } catch (failure) {
          onSaved(saved);
          if (mounted.current) onClose();
          void bridge().message(`The client was added, but the visit couldn't be planned: ${errorText(failure)}`, {
            title: "Visit not planned",
            kind: "warning",
          });
          return;
        }
      }
      onSaved(saved);
      if (mounted.current) onClose();
    } catch (failure) {
      if (mounted.current) {
        const text = errorText(failure);
        setError(text);
        const field = fieldOfMessage(fields, text);
        setErrorInput(field ? `field-${field.key}` : null);
      }
    } finally {
      saving.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  const remove = async () => {
    if (!current) return;
    const ok = await bridge().confirm(
      `Delete ${clientDisplayName(fields, current)}? Their visit history is deleted too. This can't be undone.`,
      { title: "Delete client", kind: "warning", okLabel: "Delete", cancelLabel: "No" },
    );
    if (!ok) return;
    setError("");
    try {
      await api.deleteClients([current.id]);
      onDeleted(current.id);
      if (mounted.current) onClose();
    } catch (failure) {
      if (mounted.current) setError(errorText(failure));
    }
  };

  const takeClient = (client: Client) => {
    if (mounted.current) setCurrent(client);
    onSaved(client);
  };

  const title = opened ? clientDisplayName(fields, opened) : "New client";
  const footer =
    tab === "history" ? (
      <Button onClick={onClose}>Close</Button>
    ) : (
      <>
        {current && (
          <Button
            variant="ghost"
            icon={Trash2}
            className="mr-auto text-red-600 hover:bg-red-50 hover:text-red-700"
            onClick={() => void remove()}
          >
            Delete
          </Button>
        )}
        {current && (
          <Button icon={Check} className="border-green-600 text-green-700" onClick={() => setVisitDoneOpen(true)}>
            Visit done
          </Button>
        )}
        <Button onClick={onClose}>Cancel</Button>
        <Button variant="primary" disabled={busy} onClick={() => void save()}>
          {current ? "Save changes" : "Add client"}
        </Button>
      </>
    );

  const nextOverdue = current ? isOverdue(current.nextVisit) : false;

  return (
    <>
      <Modal open onClose={onClose} title={title} footer={footer} widthClass="max-w-2xl">
        {current && (
          <div
            role="tablist"
            aria-label="Client"
            className="-mt-1 mb-4 flex gap-1 border-b border-zinc-200"
            onKeyDown={(e) => {
              const next = tabAfterKey(kTabs, tab, e);
              if (!next) return;
              e.preventDefault();
              setTab(next);
              document.getElementById(`client-tab-${next}`)?.focus();
            }}
          >
            {kTabs.map((id) => (
              <button
                key={id}
                type="button"
                role="tab"
                id={`client-tab-${id}`}
                aria-selected={tab === id}
                aria-controls={`client-panel-${id}`}
                tabIndex={tab === id ? 0 : -1}
                onClick={() => setTab(id)}
                className={cx(
                  "-mb-px border-b-2 px-3 py-2 text-sm font-medium",
                  tab === id ? "border-indigo-600 text-indigo-700" : "border-transparent text-zinc-600 hover:text-zinc-900",
                )}
              >
                {id === "details" ? "Details" : count === null ? "History" : `History (${count})`}
              </button>
            ))}
          </div>
        )}

        <div
          ref={detailsRef}
          role={current ? "tabpanel" : undefined}
          id="client-panel-details"
          aria-labelledby={current ? "client-tab-details" : undefined}
          hidden={tab !== "details"}
          className="space-y-4"
        >
          {current && (
            <button
              type="button"
              onClick={() => setTab("history")}
              className="flex w-full flex-wrap gap-x-4 gap-y-1 rounded-lg border border-zinc-200 bg-zinc-50 px-3 py-2 text-left text-sm hover:bg-zinc-100"
            >
              <span>
                <span className="text-zinc-500">Last visit:</span>{" "}
                {current.lastVisit ? formatVisitDate(current.lastVisit) : "—"}
              </span>
              <span className={cx(nextOverdue && "font-medium text-red-600")}>
                <span className={cx(!nextOverdue && "text-zinc-500")}>Next visit:</span>{" "}
                {current.nextVisit ? formatVisitDate(current.nextVisit) : "not planned"}
              </span>
            </button>
          )}

          <form
            noValidate
            className="grid grid-cols-2 gap-x-4 gap-y-3"
            onSubmit={(e) => {
              e.preventDefault();
              void save();
            }}
            onKeyDown={submitOnEnter(() => void save())}
          >
            {fields.map((field) => (
              <div key={field.key} className={cx(field.kind === "longtext" && "col-span-2")}>
                {field.kind !== "boolean" && (
                  <Label htmlFor={`field-${field.key}`}>
                    {field.label}
                    {field.required && (
                      <span className="ml-0.5 text-red-600" aria-hidden="true">
                        *
                      </span>
                    )}
                  </Label>
                )}
                <FieldValueInput
                  field={field}
                  errorTie={tie(errorInput === `field-${field.key}`)}
                  value={values[field.key]}
                  onChange={(value) => setValues((v) => ({ ...v, [field.key]: value }))}
                />
              </div>
            ))}
          </form>

          {!current && (
            <fieldset className="rounded-lg border border-zinc-200 p-3">
              <legend className="px-1 text-sm font-medium text-zinc-800">First visit (optional)</legend>
              <div className="grid grid-cols-2 gap-3" onKeyDown={submitOnEnter(() => void save())}>
                <div>
                  <Label htmlFor="first-visit-date">Date</Label>
                  <DateTimeField
                    id="first-visit-date"
                    type="date"
                    label="Date"
                    {...tie(errorInput === "first-visit-date")}
                    value={firstDate}
                    onValue={setFirstDate}
                  />
                </div>
                <div>
                  <Label htmlFor="first-visit-time" hint="(optional)">
                    Time
                  </Label>
                  <DateTimeField
                    id="first-visit-time"
                    type="time"
                    label="Time"
                    {...tie(errorInput === "first-visit-time")}
                    value={firstTime}
                    onValue={setFirstTime}
                  />
                </div>
              </div>
            </fieldset>
          )}

          <ErrorText id={errorId} text={error} />

          {current && (
            <p className="text-xs text-zinc-500">
              Added {formatTimestamp(current.createdAt)} · Last changed {formatTimestamp(current.updatedAt)}
            </p>
          )}
        </div>

        {current && (
          <div
            role="tabpanel"
            id="client-panel-history"
            aria-labelledby="client-tab-history"
            hidden={tab !== "history"}
          >
            <VisitHistory
              client={current}
              version={version}
              onClientChanged={takeClient}
              onCountChanged={(n) => setCount(n)}
              onVisitDone={() => setVisitDoneOpen(true)}
            />
          </div>
        )}
      </Modal>

      <VisitDoneDialog
        client={visitDoneOpen ? current : null}
        fields={fields}
        periods={periods}
        onClose={() => setVisitDoneOpen(false)}
        onDone={(result) => {
          takeClient(result.client);
          if (!mounted.current) return;
          setCount(result.visits.length);
          setVersion((v) => v + 1);
        }}
      />
    </>
  );
}
