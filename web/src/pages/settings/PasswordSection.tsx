// Changing the password re-keys the database and gives a new recovery key, shown once.
import { useId, useState, type FormEvent } from "react";
import { KeyRound } from "lucide-react";
import { Button, Checkbox, Input, Label, Modal, RecoveryKeyBox, useErrorLine } from "../../components";
import { api, errorText } from "../../lib/api";
import { SettingsSection } from "./SettingsSection";

const kNewPasswordsDiffer = "The new passwords don't match.";

export function PasswordSection() {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  const [busy, setBusy] = useState(false);
  const [recoveryKey, setRecoveryKey] = useState<string | null>(null);
  const id = useId();
  const { errorId, tie } = useErrorLine(error);
  const tieForm = tie(error !== kNewPasswordsDiffer);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setError("");
    setSuccess("");
    if (next !== confirm) {
      setError(kNewPasswordsDiffer);
      return;
    }
    setBusy(true);
    try {
      const key = await api.changePassword(current, next);
      setCurrent("");
      setNext("");
      setConfirm("");
      setSuccess("Password changed and your data re-encrypted with a new key.");
      setRecoveryKey(key);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <SettingsSection
      icon={KeyRound}
      title="Change password"
      description="Your data is re-encrypted with a new key, and you get a new recovery key. Backups made earlier still open with the password used at the time."
      error={error}
      errorId={errorId}
      success={success}
    >
      <form noValidate className="space-y-3" onSubmit={(e) => void submit(e)}>
        <div>
          <Label htmlFor={`${id}-current`}>Current password</Label>
          <Input id={`${id}-current`} type="password" aria-required {...tieForm} autoComplete="off" value={current} onChange={(e) => setCurrent(e.target.value)} />
        </div>
        <div>
          <Label htmlFor={`${id}-new`} hint="(10+ characters)">
            New password
          </Label>
          <Input id={`${id}-new`} type="password" aria-required {...tieForm} autoComplete="off" value={next} onChange={(e) => setNext(e.target.value)} />
        </div>
        <div>
          <Label htmlFor={`${id}-confirm`}>Confirm new password</Label>
          <Input id={`${id}-confirm`} type="password" aria-required {...tie()} autoComplete="off" value={confirm} onChange={(e) => setConfirm(e.target.value)} />
        </div>
        <Button type="submit" disabled={busy}>
          {busy ? "Changing…" : "Change password"}
        </Button>
      </form>
      {recoveryKey && <NewRecoveryKeyDialog recoveryKey={recoveryKey} onDone={() => setRecoveryKey(null)} />}
    </SettingsSection>
  );
}

function NewRecoveryKeyDialog({ recoveryKey, onDone }: { recoveryKey: string; onDone: () => void }) {
  const [saved, setSaved] = useState(false);
  const close = () => {
    if (saved) onDone();
  };
  return (
    <Modal
      open
      onClose={close}
      title="Save your new recovery key"
      footer={
        <Button variant="primary" disabled={!saved} onClick={onDone}>
          Done
        </Button>
      }
    >
      <div className="space-y-4">
        <p className="text-sm text-zinc-600">
          Your old recovery key no longer works. If you forget your password, this new key is the only way to get your data back. It
          won't be shown again.
        </p>
        <RecoveryKeyBox recoveryKey={recoveryKey} />
        <Checkbox checked={saved} onChange={setSaved} label="I've saved my new recovery key somewhere safe" />
      </div>
    </Modal>
  );
}
