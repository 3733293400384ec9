// Deleting the workspace: typed name, password, and an explicit tick.
import { useId, useState, type FormEvent } from "react";
import { AlertTriangle, Trash2 } from "lucide-react";
import { Button, Checkbox, ErrorText, Input, Label, Modal, cx, useErrorLine } from "../../components";
import { api, errorText } from "../../lib/api";
import { saveBackup } from "./settings";
import { useMounted } from "../../components/useMounted";

export interface DangerZoneProps {
  name: string;
  onLocked: () => void;
}

export function DangerZone({ name, onLocked }: DangerZoneProps) {
  const [open, setOpen] = useState(false);
  return (
    <section className="rounded-xl border border-red-300 bg-surface p-5">
      <div className="flex items-center gap-2 text-red-700">
        <AlertTriangle className="h-4 w-4" aria-hidden="true" />
        <h2 className="text-base font-semibold">Danger zone</h2>
      </div>
      <p className="mt-1 text-sm text-zinc-600">Delete this workspace and everything in it from this computer. This can't be undone.</p>
      <Button variant="danger" className="mt-4" onClick={() => setOpen(true)}>
        <Trash2 className="h-4 w-4" aria-hidden="true" /> Delete workspace
      </Button>
      {/* Mounted afresh on every opening, so every input and line starts empty. */}
      {open && <DeleteWorkspaceDialog name={name} onClose={() => setOpen(false)} onDeleted={onLocked} />}
    </section>
  );
}

interface DeleteWorkspaceDialogProps {
  name: string;
  onClose: () => void;
  onDeleted: () => void;
}

export function DeleteWorkspaceDialog({ name, onClose, onDeleted }: DeleteWorkspaceDialogProps) {
  const [typed, setTyped] = useState("");
  const [password, setPassword] = useState("");
  const [understood, setUnderstood] = useState(false);
  const [error, setError] = useState("");
  const [saved, setSaved] = useState("");
  const [deleting, setDeleting] = useState(false);
  const id = useId();
  const target = name.trim();
  const nameOk = typed.trim() === target;
  const ready = nameOk && password !== "" && understood && !deleting;

  const mounted = useMounted();
  const backup = async () => {
    setError("");
    await saveBackup({ saved: setSaved, failed: setError }, () => mounted.current);
  };

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!ready) return;
    setDeleting(true);
    setError("");
    try {
      await api.deleteWorkspace(password, typed);
      onDeleted();
    } catch (failure) {
      setError(errorText(failure));
      setPassword("");
      setDeleting(false);
    }
  };

  // The native side's refusals here are of the password (the name is checked as it is typed).
  const { errorId, tie } = useErrorLine(error);
  return (
    <Modal
      open
      onClose={() => !deleting && onClose()}
      title="Delete workspace"
      footer={
        <>
          <Button variant="secondary" disabled={deleting} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="danger" disabled={!ready} onClick={() => void submit()}>
            <Trash2 className="h-4 w-4" aria-hidden="true" /> {deleting ? "Deleting…" : "Delete permanently"}
          </Button>
        </>
      }
    >
      <form noValidate className="space-y-4" onSubmit={(e) => void submit(e)}>
        <div className="rounded-md bg-red-50 p-3 text-sm text-red-800">
          <p>
            <AlertTriangle className="inline h-4 w-4 align-text-bottom" aria-hidden="true" /> This permanently deletes{" "}
            <strong>{target}</strong>
          </p>
          <ul className="mt-2 list-disc pl-5">
            <li>All clients, fields, and settings in this workspace</li>
            <li>Its login, recovery key, and login history</li>
          </ul>
          <p className="mt-2">
            Nobody can recover it afterwards, not with the recovery key and not by the developer. Backups you saved earlier are not
            deleted and can still be restored with this workspace's password.
          </p>
        </div>
        <div className="flex min-w-0 items-center gap-3">
          <Button type="button" variant="secondary" size="sm" onClick={() => void backup()}>
            Create a backup first
          </Button>
          {saved && (
            <span className="min-w-0 truncate text-sm text-green-700" title={saved}>
              {saved}
            </span>
          )}
        </div>
        <div>
          <Label htmlFor={`${id}-name`}>
            Type <strong className="selectable font-mono">{target}</strong> to confirm
          </Label>
          <Input
            id={`${id}-name`}
            autoComplete="off"
            spellCheck={false}
            aria-invalid={typed !== "" && !nameOk}
            className={cx(typed !== "" && !nameOk && "border-red-400")}
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
          />
        </div>
        <div>
          <Label htmlFor={`${id}-password`}>Your password</Label>
          <Input id={`${id}-password`} type="password" autoComplete="off" {...tie()} value={password} onChange={(e) => setPassword(e.target.value)} />
        </div>
        <Checkbox checked={understood} onChange={setUnderstood} label="I understand this can't be undone" />
        <ErrorText id={errorId} text={error} />
        <button type="submit" hidden aria-hidden="true" tabIndex={-1} />
      </form>
    </Modal>
  );
}
