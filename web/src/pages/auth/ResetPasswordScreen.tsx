import { useId, useState } from "react";
import { KeyRound } from "lucide-react";
import { api } from "../../lib/api";
import { Button, ErrorText, Input, Label, useErrorLine } from "../../components";
import { AuthLayout } from "./AuthLayout";
import { kPasswordsDiffer, useFormSubmit } from "./useFormSubmit";

export interface ResetPasswordScreenProps {
  organisation: string;
  accountId: string;
  onRecovered: (recoveryKey: string) => void;
  onBack: () => void;
}

export function ResetPasswordScreen({ organisation, accountId, onRecovered, onBack }: ResetPasswordScreenProps) {
  const id = useId();
  const [recoveryKey, setRecoveryKey] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const { busy, error, onSubmit } = useFormSubmit(async () => {
    if (password !== confirm) throw kPasswordsDiffer;
    onRecovered(await api.recoverAccount(accountId, recoveryKey, password));
  });
  const { errorId, tie } = useErrorLine(error);
  // The page's own check concerns the confirmation only; the native side's answers, the form.
  const tieForm = tie(error !== kPasswordsDiffer);
  const whose = organisation ? `the ${organisation} workspace` : "your account";

  return (
    <AuthLayout
      icon={KeyRound}
      title="Reset your password"
      subtitle={`Enter the recovery key you saved when you created ${whose}.`}
    >
      <form noValidate className="space-y-4" onSubmit={onSubmit}>
        <div>
          <Label htmlFor={`${id}-key`}>Recovery key</Label>
          <Input
            id={`${id}-key`}
            autoFocus
            aria-required
            {...tieForm}
            // The key's 39 characters, whole, in the card's width.
            className="px-2 font-mono text-[13px]"
            placeholder="XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"
            value={recoveryKey}
            onChange={(e) => setRecoveryKey(e.target.value)}
          />
        </div>
        <div>
          <Label htmlFor={`${id}-pw`} hint="(10+ characters)">
            New password
          </Label>
          <Input id={`${id}-pw`} type="password" aria-required {...tieForm} value={password} onChange={(e) => setPassword(e.target.value)} />
        </div>
        <div>
          <Label htmlFor={`${id}-pw2`}>Confirm new password</Label>
          <Input id={`${id}-pw2`} type="password" aria-required {...tie()} value={confirm} onChange={(e) => setConfirm(e.target.value)} />
        </div>
        <ErrorText id={errorId} text={error} />
        <Button type="submit" variant="primary" className="w-full justify-center" disabled={busy}>
          {busy ? "Checking…" : "Reset password"}
        </Button>
        <button type="button" className="block w-full text-center text-sm text-zinc-500 hover:underline" onClick={onBack}>
          Back to log in
        </button>
      </form>
    </AuthLayout>
  );
}
