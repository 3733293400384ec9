// The client fields after setup: add, edit, reorder, archive and restore.
// Every change reloads the list from the native side and then tells the shell,
// so that every other page sees the new fields.
import { useCallback, useEffect, useState } from "react";
import { Archive, List, Pencil, Plus, RotateCcw } from "lucide-react";
import { Badge, Button, ErrorText, ReorderButtons } from "../../components";
import { api, errorText } from "../../lib/api";
import { fieldKindLabels } from "../../lib/format";
import type { Field, FieldInput } from "../../lib/types";
import { FieldEditor } from "../../components/FieldEditor";


type Editing = null | "new" | Field;

export interface FieldsPageProps {
  /** The fields changed: the shell reloads all its data. */
  onChanged: () => void;
}

export function FieldsPage({ onChanged }: FieldsPageProps) {
  const [fields, setFields] = useState<Field[]>([]);
  const [editing, setEditing] = useState<Editing>(null);
  const [error, setError] = useState("");

  const load = useCallback(async () => {
    setFields(await api.getFields(true));
  }, []);

  useEffect(() => {
    load().catch((failure: unknown) => setError(errorText(failure)));
  }, [load]);

  const active = fields.filter((f) => !f.archived);
  const archived = fields.filter((f) => f.archived);

  const run = async (action: () => Promise<unknown>) => {
    setError("");
    try {
      await action();
      await load();
      onChanged();
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const move = (index: number, delta: -1 | 1) => {
    const ids = active.map((f) => f.id);
    [ids[index], ids[index + delta]] = [ids[index + delta], ids[index]];
    void run(() => api.reorderFields(ids));
  };

  // Editor failures stay in the editor, so this one throws instead of using run().
  const save = async (draft: FieldInput) => {
    if (editing === "new") await api.addField(draft);
    else if (editing) await api.updateField(editing.id, draft);
    await load();
    onChanged();
  };

  return (
    <div className="mx-auto max-w-3xl p-6">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-xl font-semibold text-zinc-900">Fields</h1>
          <p className="mt-1 text-sm text-zinc-500">The information you keep about each client.</p>
        </div>
        <Button variant="primary" icon={Plus} onClick={() => setEditing("new")}>
          Add field
        </Button>
      </div>

      <ErrorText className="mt-4" text={error} />

      <ul className="mt-6 divide-y divide-zinc-200 rounded-lg border border-zinc-200 bg-surface" aria-label="Active fields">
        {active.map((field, index) => (
          <li key={field.id} className="flex items-center gap-3 px-3 py-2">
            <ReorderButtons name={field.label} index={index} count={active.length} onMove={(delta) => move(index, delta)} />
            <div className="min-w-0 flex-1">
              <div className="text-sm font-medium text-zinc-900">
                {field.label}
                {field.required && <span className="ml-0.5 text-red-600">*</span>}
              </div>
              <div className="flex flex-wrap items-center gap-2 text-xs text-zinc-500">
                <span>{fieldKindLabels[field.kind]}</span>
                {field.showInList && (
                  <span className="inline-flex items-center gap-1">
                    <List className="h-3 w-3" aria-hidden="true" />
                    In list
                  </span>
                )}
                {field.options.map((o, i) => (
                  <Badge key={i} color={o.color}>
                    {o.value}
                  </Badge>
                ))}
              </div>
            </div>
            <Button variant="ghost" size="icon" aria-label="Edit" title="Edit" onClick={() => setEditing(field)}>
              <Pencil className="h-4 w-4" aria-hidden="true" />
            </Button>
            <Button
              variant="ghost"
              size="icon"
              aria-label="Archive"
              title="Archive (hides the field, keeps its data)"
              data-focus-key={`field-${field.id}`}
              onClick={() => void run(() => api.setFieldArchived(field.id, true))}
            >
              <Archive className="h-4 w-4" aria-hidden="true" />
            </Button>
          </li>
        ))}
      </ul>

      {archived.length > 0 && (
        <section className="mt-8">
          <h2 className="text-base font-semibold text-zinc-900">Archived</h2>
          <p className="mt-1 text-sm text-zinc-500">Hidden everywhere, but their data is kept. Restore to show them again.</p>
          <ul className="mt-3 divide-y divide-zinc-200 rounded-lg border border-zinc-200 bg-surface" aria-label="Archived fields">
            {archived.map((field) => (
              <li key={field.id} className="flex items-center gap-3 px-3 py-2">
                <div className="min-w-0 flex-1">
                  <div className="text-sm font-medium text-zinc-700">{field.label}</div>
                  <div className="text-xs text-zinc-500">{fieldKindLabels[field.kind]}</div>
                </div>
                <Button
                  size="sm"
                  icon={RotateCcw}
                  data-focus-key={`field-${field.id}`}
                  onClick={() => void run(() => api.setFieldArchived(field.id, false))}
                >
                  Restore
                </Button>
              </li>
            ))}
          </ul>
        </section>
      )}

      <FieldEditor
        open={editing !== null}
        isNew={editing === "new"}
        initial={editing === "new" || editing === null ? undefined : editing}
        onClose={() => setEditing(null)}
        onSave={save}
      />
    </div>
  );
}
