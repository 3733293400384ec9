import { useId, useState } from "react";
import { UserPlus } from "lucide-react";
import { api } from "../../lib/api";
import { Button, ErrorText, Input, Label, useErrorLine } from "../../components";
import { AuthLayout } from "./AuthLayout";
import { kPasswordsDiffer, useFormSubmit } from "./useFormSubmit";

export interface CreateAccountScreenProps {
  first: boolean;
  onCreated: (recoveryKey: string) => void;
  onBack?: () => void;
}

export function CreateAccountScreen({ first, onCreated, onBack }: CreateAccountScreenProps) {
  const id = useId();
  const [organisation, setOrganisation] = useState("");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const { busy, error, onSubmit } = useFormSubmit(async () => {
    if (password !== confirm) throw kPasswordsDiffer;
    onCreated(await api.createAccount(organisation, username, password));
  });
  const { errorId, tie } = useErrorLine(error);
  // The page's own check concerns the confirmation only; the native side's answers, the form.
  const tieForm = tie(error !== kPasswordsDiffer);

  return (
    <AuthLayout
      icon={UserPlus}
      title={first ? "Welcome to Tovarelle" : "Create another workspace"}
      subtitle={
        first
          ? "Create your account. Your password encrypts all client data on this computer."
          : "A separate workspace with its own login, fields, and clients."
      }
      onBack={first ? undefined : onBack}
    >
      <form noValidate className="space-y-4" onSubmit={onSubmit}>
        <div>
          <Label htmlFor={`${id}-org`}>Organisation</Label>
          <Input
            id={`${id}-org`}
            autoFocus
            aria-required
            {...tieForm}
            maxLength={80}
            placeholder="Your company or business name"
            value={organisation}
            onChange={(e) => setOrganisation(e.target.value)}
          />
        </div>
        <div>
          <Label htmlFor={`${id}-user`}>Username</Label>
          <Input id={`${id}-user`} aria-required {...tieForm} value={username} onChange={(e) => setUsername(e.target.value)} />
        </div>
        <div>
          <Label htmlFor={`${id}-pw`} hint="(10+ characters)">
            Password
          </Label>
          <Input id={`${id}-pw`} type="password" aria-required {...tieForm} value={password} onChange={(e) => setPassword(e.target.value)} />
        </div>
        <div>
          <Label htmlFor={`${id}-pw2`}>Confirm password</Label>
          <Input id={`${id}-pw2`} type="password" aria-required {...tie()} value={confirm} onChange={(e) => setConfirm(e.target.value)} />
        </div>
        <ErrorText id={errorId} text={error} />
        <Button type="submit" variant="primary" className="w-full justify-center" disabled={busy}>
          {busy ? "Creating encrypted database…" : first ? "Create account" : "Create workspace"}
        </Button>
      </form>
    </AuthLayout>
  );
}
