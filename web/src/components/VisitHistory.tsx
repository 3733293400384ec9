// A client's visits on the History tab: the planned visit, the past visits
// newest first, and one open form at a time to plan, add or edit a visit.
// Every change answers with the whole visit list and the refreshed client,
// which go up at once so every list shows the new last and next visit.
import { useEffect, useRef, useState } from "react";
import { AlertTriangle, Check, Clock, Pencil, Trash2 } from "lucide-react";
import { Button, ErrorText, useErrorLine } from "./controls";
import { cx } from "./cx";
import { kBadVisitDate } from "./dateInputs";
import { VisitForm } from "./VisitDialog";
import { useMounted } from "./useMounted";
import { api, errorText } from "../lib/api";
import { bridge } from "../lib/bridge";
import { formatVisitDate, isOverdue } from "../lib/format";
import type { Client, ClientVisits, Visit } from "../lib/types";
import { commentArg, storedVisitDate, visitErrorPart, visitFormValues, type VisitFormValues } from "../lib/visitForm";

export interface VisitHistoryProps {
  client: Client;
  onClientChanged: (client: Client) => void;
  onCountChanged: (count: number) => void;
  onVisitDone: () => void;
  version: number;
}

type Editing = { mode: "edit"; id: number } | { mode: "plan" } | { mode: "add" };

export function VisitHistory({ client, onClientChanged, onCountChanged, onVisitDone, version }: VisitHistoryProps) {
  const [visits, setVisits] = useState<Visit[] | null>(null);
  const [loadError, setLoadError] = useState("");
  const [editing, setEditing] = useState<Editing | null>(null);
  const [draft, setDraft] = useState<VisitFormValues>(() => visitFormValues());
  const [error, setError] = useState("");
  const { errorId, tie } = useErrorLine(error);
  const formTie = (part: "date" | "comment") => tie(visitErrorPart(error) === part);
  const running = useRef(false);
  const mounted = useMounted();
  const reportCount = useRef(onCountChanged);
  reportCount.current = onCountChanged;
  const clientId = client.id;

  useEffect(() => {
    // An answer for an earlier client, version or a closed panel is dropped.
    let current = true;
    api.listVisits(clientId).then(
      (list) => {
        if (!current) return;
        setVisits(list);
        setLoadError("");
        reportCount.current(list.length);
      },
      (failure) => {
        if (current) setLoadError(errorText(failure));
      },
    );
    return () => {
      current = false;
    };
  }, [clientId, version]);

  const run = async (change: () => Promise<ClientVisits>) => {
    if (running.current) return;
    running.current = true;
    setError("");
    try {
      const result = await change();
      // The refreshed client goes up even when the panel has closed meanwhile:
      // the change is saved, and the lists must show it.
      onClientChanged(result.client);
      if (!mounted.current) return;
      setVisits(result.visits);
      onCountChanged(result.visits.length);
      setEditing(null);
    } catch (failure) {
      if (mounted.current) setError(errorText(failure));
    } finally {
      running.current = false;
    }
  };

  const open = (next: Editing, values: VisitFormValues) => {
    setEditing(next);
    setDraft(values);
    setError("");
  };

  const submit = () => {
    if (!editing) return;
    if (draft.date === "") {
      setError("Enter the visit date.");
      return;
    }
    const at = storedVisitDate(draft.date, draft.time);
    const comment = commentArg(draft.comment);
    if (editing.mode === "edit") void run(() => api.updateVisit(editing.id, at, comment));
    else if (editing.mode === "plan") void run(() => api.planVisit(clientId, at, comment));
    else void run(() => api.addVisit(clientId, at, comment));
  };

  const remove = async (visit: Visit) => {
    const when = formatVisitDate(visit.at);
    const ok = visit.planned
      ? await bridge().confirm(`Cancel the visit planned for ${when}?`, {
          title: "Cancel planned visit",
          kind: "warning",
          okLabel: "Cancel visit",
          cancelLabel: "Keep",
        })
      : await bridge().confirm(`Delete the visit on ${when}? This can't be undone.`, {
          title: "Delete visit",
          kind: "warning",
          okLabel: "Delete",
          cancelLabel: "Keep",
        });
    if (ok) void run(() => api.deleteVisit(visit.id));
  };

  if (visits === null) {
    return loadError ? <ErrorText text={loadError} /> : <p className="text-sm text-zinc-500">Loading…</p>;
  }

  const planned = visits.find((v) => v.planned);
  const past = visits.filter((v) => !v.planned);
  const cancel = () => setEditing(null);

  const editForm = (visit: Visit) => {
    const name = `Edit visit on ${formatVisitDate(visit.at)}`;
    return (
      <div data-focus-key={`visit-${visit.id}`}>
        <VisitForm
          idPrefix={`visit-${visit.id}`}
          draft={draft}
          onChange={setDraft}
          submitLabel="Save"
          onSubmit={submit}
          onCancel={cancel}
          onUnreadableDate={() => setError(kBadVisitDate)}
          errorTie={formTie}
          label={name}
        />
      </div>
    );
  };

  const rowButtons = (visit: Visit) => {
    const when = formatVisitDate(visit.at);
    const removeName = visit.planned ? `Cancel visit planned for ${when}` : `Delete visit on ${when}`;
    return (
      <>
        <Button
          variant="ghost"
          size="icon"
          aria-label={`Edit visit on ${when}`}
          title={`Edit visit on ${when}`}
          data-focus-key={`visit-${visit.id}`}
          onClick={() => open({ mode: "edit", id: visit.id }, visitFormValues(visit.at, visit.comment))}
        >
          <Pencil className="h-4 w-4" aria-hidden="true" />
        </Button>
        <Button
          variant="ghost"
          size="icon"
          aria-label={removeName}
          title={removeName}
          className="text-red-600 hover:bg-red-50 hover:text-red-700"
          onClick={() => void remove(visit)}
        >
          <Trash2 className="h-4 w-4" aria-hidden="true" />
        </Button>
      </>
    );
  };

  const plannedOverdue = planned ? isOverdue(planned.at) : false;

  return (
    <div className="space-y-5">
      <section>
        <h3 className="mb-2 text-sm font-semibold text-zinc-900">Planned visit</h3>
        <div
          className={cx(
            "rounded-lg border p-3",
            plannedOverdue ? "border-red-200 bg-red-50" : "border-zinc-200 bg-zinc-50",
          )}
        >
          {editing?.mode === "plan" ? (
            <div data-focus-key="visit-plan">
              <VisitForm
                idPrefix="plan"
                draft={draft}
                onChange={setDraft}
                submitLabel={planned ? "Change planned visit" : "Plan visit"}
                onSubmit={submit}
                onCancel={cancel}
                onUnreadableDate={() => setError(kBadVisitDate)}
                errorTie={formTie}
                label="Plan a visit"
              />
            </div>
          ) : planned && editing?.mode === "edit" && editing.id === planned.id ? (
            editForm(planned)
          ) : planned ? (
            <div className="flex items-start gap-3">
              <div className="min-w-0 flex-1">
                <p className={cx("text-sm font-medium", plannedOverdue ? "text-red-700" : "text-zinc-900")}>
                  {plannedOverdue && (
                    <AlertTriangle className="mr-1 inline h-4 w-4 align-text-bottom" aria-hidden="true" />
                  )}
                  {formatVisitDate(planned.at)}
                  {plannedOverdue && " (overdue)"}
                </p>
                {planned.comment && (
                  <p className="selectable mt-1 whitespace-pre-wrap text-sm text-zinc-700">{planned.comment}</p>
                )}
              </div>
              <Button size="sm" icon={Check} className="border-green-600 text-green-700" onClick={onVisitDone}>
                Visit done
              </Button>
              {rowButtons(planned)}
            </div>
          ) : (
            <div className="flex items-center justify-between gap-3">
              <p className="text-sm text-zinc-500">No visit planned.</p>
              <Button
                size="sm"
                data-focus-key="visit-plan"
                onClick={() => open({ mode: "plan" }, { ...visitFormValues(), time: "09:00" })}
              >
                Plan a visit
              </Button>
            </div>
          )}
        </div>
      </section>

      <section>
        <div className="mb-2 flex items-center justify-between">
          <h3 className="text-sm font-semibold text-zinc-900">Past visits</h3>
          {editing?.mode !== "add" && (
            <Button size="sm" data-focus-key="visit-add" onClick={() => open({ mode: "add" }, visitFormValues())}>
              Add past visit
            </Button>
          )}
        </div>
        {editing?.mode === "add" && (
          <div className="mb-3 rounded-lg border border-zinc-200 p-3" data-focus-key="visit-add">
            <VisitForm
              idPrefix="add"
              draft={draft}
              onChange={setDraft}
              submitLabel="Add visit"
              onSubmit={submit}
              onCancel={cancel}
              onUnreadableDate={() => setError(kBadVisitDate)}
        errorTie={formTie}
              label="Add a past visit"
            />
          </div>
        )}
        {past.length === 0 ? (
          <p className="flex items-center gap-2 text-sm text-zinc-500">
            <Clock className="h-4 w-4" aria-hidden="true" />
            No past visits yet.
          </p>
        ) : (
          <ol aria-label="Past visits, newest first" className="divide-y divide-zinc-100 rounded-lg border border-zinc-200">
            {past.map((visit) => (
              <li key={visit.id} className="p-3">
                {editing?.mode === "edit" && editing.id === visit.id ? (
                  editForm(visit)
                ) : (
                  <div className="flex items-start gap-3">
                    <div className="min-w-0 flex-1">
                      <p className="text-sm font-medium text-zinc-900">{formatVisitDate(visit.at)}</p>
                      {visit.comment ? (
                        <p className="selectable mt-1 whitespace-pre-wrap text-sm text-zinc-700">{visit.comment}</p>
                      ) : (
                        <p className="mt-1 text-sm text-zinc-500">No comment</p>
                      )}
                    </div>
                    {rowButtons(visit)}
                  </div>
                )}
              </li>
            ))}
          </ol>
        )}
      </section>

      <ErrorText id={errorId} text={error} />
    </div>
  );
}
