// The bar over the Clients table while clients are selected (their count,
// the ways to widen or drop the selection, their deletion) and the deletion.
import { useState } from "react";
import { Trash2 } from "lucide-react";
import { Button, Status } from "../../components";
import { api, errorText } from "../../lib/api";
import { bridge } from "../../lib/bridge";

/**
 * Deleting the selected clients, after the user confirms. Kept by the list,
 * not the bar, so a deletion under way still holds back a second one when the
 * bar goes and comes back meanwhile.
 */
export function useBulkDelete(onDeleted: (ids: number[]) => void): { deleting: boolean; deleteClients: (ids: number[]) => Promise<void> } {
  const [deleting, setDeleting] = useState(false);
  const deleteClients = async (ids: number[]) => {
    const n = ids.length;
    if (n === 0 || deleting) return;
    const ok = await bridge().confirm(`Delete ${n} client${n === 1 ? "" : "s"}? This can't be undone.`, {
      title: "Delete clients",
      kind: "warning",
      okLabel: `Delete ${n}`,
      cancelLabel: "No",
    });
    if (!ok) return;
    setDeleting(true);
    try {
      await api.deleteClients(ids);
      onDeleted(ids);
    } catch (failure) {
      await bridge().message(errorText(failure), { title: "Couldn't delete clients", kind: "error" });
    } finally {
      setDeleting(false);
    }
  };
  return { deleting, deleteClients };
}

export interface SelectionBarProps {
  /** How many clients are selected, of those that exist and pass the search and filters. */
  count: number;
  /** How many clients pass the search and filters. */
  matching: number;
  deleting: boolean;
  onSelectAll: () => void;
  onClear: () => void;
  onDelete: () => void;
}

export function SelectionBar({ count, matching, deleting, onSelectAll, onClear, onDelete }: SelectionBarProps) {
  return (
    <div className="flex flex-wrap items-center gap-3 rounded-lg border border-indigo-200 bg-indigo-50 px-3 py-2 text-sm">
      <Status className="font-medium text-indigo-900" text={`${count} selected`} />
      {count !== matching && (
        <button type="button" className="text-indigo-700 underline hover:text-indigo-900" onClick={onSelectAll}>
          Select all {matching}
        </button>
      )}
      <button type="button" className="text-indigo-700 underline hover:text-indigo-900" onClick={onClear}>
        Clear selection
      </button>
      <Button variant="danger" size="sm" icon={Trash2} className="ml-auto" disabled={deleting} onClick={onDelete}>
        {deleting ? "Deleting…" : "Delete"}
      </Button>
    </div>
  );
}
