import { useState } from "react";
import { ShieldCheck } from "lucide-react";
import { Button, Checkbox, RecoveryKeyBox } from "../../components";
import { AuthLayout } from "./AuthLayout";

export interface RecoveryKeyScreenProps {
  recoveryKey: string;
  replaced: boolean;
  onDone: () => void;
}

export function RecoveryKeyScreen({ recoveryKey, replaced, onDone }: RecoveryKeyScreenProps) {
  const [saved, setSaved] = useState(false);
  return (
    <AuthLayout
      icon={ShieldCheck}
      title={replaced ? "Save your new recovery key" : "Save your recovery key"}
      subtitle={
        replaced
          ? "Your old recovery key no longer works. If you forget your password, this new key is the only way to get your data back."
          : "If you forget your password, this key is the only way to get your data back. It won't be shown again."
      }
    >
      <div className="space-y-4">
        <RecoveryKeyBox recoveryKey={recoveryKey} />
        <p className="text-xs text-zinc-500">
          Write it down or store it in a password manager. Don't keep it in a file on this computer.
        </p>
        <Checkbox checked={saved} onChange={setSaved} label="I've saved my recovery key somewhere safe" />
        <Button variant="primary" className="w-full justify-center" disabled={!saved} onClick={onDone}>
          Continue
        </Button>
      </div>
    </AuthLayout>
  );
}
