// The visit-done dialog, which records the visit that just happened and plans
// the next one in one step, and the small form that plans, adds and edits
// single visits. The suggestion rules live in lib/visitForm.
import { useRef, useState } from "react";
import type { FormEvent, KeyboardEvent } from "react";
import { Check } from "lucide-react";
import { Button, ErrorText, Label, Textarea, useErrorLine, type ErrorTie } from "./controls";
import { DateTimeField } from "./DateTimeField";
import { Modal } from "./Modal";
import { useMounted } from "./useMounted";
import { kBadVisitDate, unreadableDateInput } from "./dateInputs";
import { api, errorText } from "../lib/api";
import { isEnter } from "../lib/keys";
import { clientDisplayName, formatPeriod } from "../lib/format";
import type { Client, ClientVisits, Field, Period } from "../lib/types";
import {
  changeNext,
  changeVisit,
  choosePeriod,
  completeVisitArgs,
  isPeriodPressed,
  startVisitDone,
  visitErrorPart,
  type VisitFormValues,
} from "../lib/visitForm";

const kCommentMax = 5000;
const kCommentPlaceholder = "What was done, what to remember next time…";

/** Enter in a single-line input runs `action`; a multi-line box keeps its line break. */
export function submitOnEnter(action: () => void) {
  return (e: KeyboardEvent<HTMLElement>) => {
    const target = e.target as HTMLElement;
    if (!isEnter(e) || e.nativeEvent.isComposing || target.tagName !== "INPUT") return;
    if ((target as HTMLInputElement).type === "checkbox") return;
    e.preventDefault();
    action();
  };
}

export interface VisitDoneDialogProps {
  client: Client | null;
  fields: Field[];
  periods: Period[];
  onClose: () => void;
  onDone: (result: ClientVisits) => void;
}

export function VisitDoneDialog({ client, ...rest }: VisitDoneDialogProps) {
  // A fresh body for every opening: nothing typed survives a close.
  if (!client) return null;
  return <VisitDoneBody key={client.id} client={client} {...rest} />;
}

function VisitDoneBody({ client, fields, periods, onClose, onDone }: VisitDoneDialogProps & { client: Client }) {
  const [state, setState] = useState(() => startVisitDone(client, periods));
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const formRef = useRef<HTMLFormElement>(null);
  const mounted = useMounted();
  const { errorId, tie } = useErrorLine(error);
  // The input the error line concerns: an unreadable one, else by what the error is about.
  const [errorInput, setErrorInput] = useState<string | null>(null);
  const failed = (text: string, input: string | null = visitErrorPart(text) === "comment" ? "visit-done-comment" : "visit-done-date") => {
    setError(text);
    setErrorInput(input);
  };

  const save = async () => {
    if (savingRef.current) return;
    const unreadable = unreadableDateInput(formRef.current);
    if (unreadable) {
      failed(kBadVisitDate, unreadable.id);
      return;
    }
    const args = completeVisitArgs(state);
    if ("error" in args) {
      failed(args.error);
      return;
    }
    savingRef.current = true;
    setSaving(true);
    setError("");
    try {
      const result = await api.completeVisit(client.id, args.at, args.comment, args.nextVisit);
      // The visit is recorded even when the dialog was closed meanwhile: the
      // lists must show it. Only a dialog still open is closed.
      onDone(result);
      if (mounted.current) onClose();
    } catch (failure) {
      if (mounted.current) failed(errorText(failure));
    } finally {
      savingRef.current = false;
      if (mounted.current) setSaving(false);
    }
  };

  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    void save();
  };

  return (
    <Modal
      open
      onClose={onClose}
      title={`Visit done: ${clientDisplayName(fields, client)}`}
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" icon={Check} disabled={saving} onClick={() => void save()}>
            Mark as done
          </Button>
        </>
      }
    >
      <form ref={formRef} noValidate className="space-y-4" onSubmit={onSubmit} onKeyDown={submitOnEnter(() => void save())}>
        <div className="grid grid-cols-2 gap-3">
          <div>
            <Label htmlFor="visit-done-date">Visit date</Label>
            <DateTimeField
              id="visit-done-date"
              type="date"
              label="Visit date"
              aria-required
              {...tie(errorInput === "visit-done-date")}
              value={state.date}
              onValue={(date) => setState((s) => changeVisit(s, { date }, client))}
            />
          </div>
          <div>
            <Label htmlFor="visit-done-time" hint="(optional)">
              Time
            </Label>
            <DateTimeField
              id="visit-done-time"
              type="time"
              label="Time"
              {...tie(errorInput === "visit-done-time")}
              value={state.time}
              onValue={(time) => setState((s) => changeVisit(s, { time }, client))}
            />
          </div>
        </div>
        <div>
          <Label htmlFor="visit-done-comment">Comment</Label>
          <Textarea
            id="visit-done-comment"
            {...tie(errorInput === "visit-done-comment")}
            rows={3}
            maxLength={kCommentMax}
            placeholder={kCommentPlaceholder}
            value={state.comment}
            onChange={(e) => setState((s) => changeVisit(s, { comment: e.target.value }, client))}
          />
        </div>
        <fieldset className="space-y-3 rounded-lg border border-zinc-200 p-3">
          <legend className="px-1 text-sm font-medium text-zinc-800">Next visit</legend>
          <div role="group" aria-label="Plan the next visit after this one" className="flex flex-wrap gap-2">
            {periods.map((p) => {
              const pressed = isPeriodPressed(state, p);
              return (
                <Button
                  key={`${p.amount}-${p.unit}`}
                  size="sm"
                  aria-pressed={pressed}
                  on={pressed}
                  onClick={() => setState((s) => choosePeriod(s, p, client))}
                >
                  +{formatPeriod(p.amount, p.unit)}
                </Button>
              );
            })}
            <Button
              size="sm"
              aria-pressed={state.nextDate === ""}
              on={state.nextDate === ""}
              onClick={() => setState((s) => choosePeriod(s, null, client))}
            >
              None
            </Button>
          </div>
          <div className="grid grid-cols-2 gap-3">
            <div>
              <Label htmlFor="visit-done-next-date">Next visit date</Label>
              <DateTimeField
                id="visit-done-next-date"
                type="date"
                label="Next visit date"
                {...tie(errorInput === "visit-done-next-date")}
                value={state.nextDate}
                onValue={(nextDate) => setState((s) => changeNext(s, { nextDate }))}
              />
            </div>
            <div>
              <Label htmlFor="visit-done-next-time">Next visit time</Label>
              <DateTimeField
                id="visit-done-next-time"
                type="time"
                label="Next visit time"
                {...tie(errorInput === "visit-done-next-time")}
                disabled={state.nextDate === ""}
                value={state.nextTime}
                onValue={(nextTime) => setState((s) => changeNext(s, { nextTime }))}
              />
            </div>
          </div>
        </fieldset>
        <ErrorText id={errorId} text={error} />
      </form>
    </Modal>
  );
}

export interface VisitFormProps {
  idPrefix: string;
  draft: VisitFormValues;
  onChange: (draft: VisitFormValues) => void;
  submitLabel: string;
  onSubmit: () => void;
  onCancel?: () => void;
  /** A date or time the web view can't read: nothing is submitted. */
  onUnreadableDate: () => void;
  /** Ties the form's date or comment to the error line that concerns it. */
  errorTie?: (part: "date" | "comment") => ErrorTie;
  label: string;
}

/** Date, optional time and comment of one visit; Enter in a single-line input submits. */
export function VisitForm({ idPrefix, draft, onChange, submitLabel, onSubmit, onCancel, onUnreadableDate, errorTie, label }: VisitFormProps) {
  return (
    <form
      aria-label={label}
      noValidate
      className="space-y-3"
      onSubmit={(e) => {
        e.preventDefault();
        if (unreadableDateInput(e.currentTarget)) onUnreadableDate();
        else onSubmit();
      }}
    >
      <div className="grid grid-cols-2 gap-3">
        <div>
          <Label htmlFor={`${idPrefix}-date`}>Date</Label>
          <DateTimeField
            id={`${idPrefix}-date`}
            type="date"
            label="Date"
            aria-required
            {...errorTie?.("date")}
            value={draft.date}
            onValue={(date) => onChange({ ...draft, date })}
          />
        </div>
        <div>
          <Label htmlFor={`${idPrefix}-time`} hint="(optional)">
            Time
          </Label>
          <DateTimeField
            id={`${idPrefix}-time`}
            type="time"
            label="Time"
            value={draft.time}
            onValue={(time) => onChange({ ...draft, time })}
          />
        </div>
      </div>
      <div>
        <Label htmlFor={`${idPrefix}-comment`}>Comment</Label>
        <Textarea
          id={`${idPrefix}-comment`}
          {...errorTie?.("comment")}
          rows={2}
          maxLength={kCommentMax}
          placeholder={kCommentPlaceholder}
          value={draft.comment}
          onChange={(e) => onChange({ ...draft, comment: e.target.value })}
        />
      </div>
      <div className="flex gap-2">
        <Button type="submit" variant="primary" size="sm">
          {submitLabel}
        </Button>
        {onCancel && (
          <Button size="sm" onClick={onCancel}>
            Cancel
          </Button>
        )}
      </div>
    </form>
  );
}
