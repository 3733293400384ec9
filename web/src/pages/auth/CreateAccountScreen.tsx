import { useId, useState } from "react";
import { UserPlus } from "lucide-react";
import { api } from "../../lib/api";
import { Button, ErrorText, Input, Label } from "../../components";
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
            required
            maxLength={80}
            placeholder="Your company or business name"
            value={organisation}
            onChange={(e) => setOrganisation(e.target.value)}
          />
        </div>
        <div>
          <Label htmlFor={`${id}-user`}>Username</Label>
          <Input id={`${id}-user`} required value={username} onChange={(e) => setUsername(e.target.value)} />
        </div>
        <div>
          <Label htmlFor={`${id}-pw`} hint="(10+ characters)">
            Password
          </Label>
          <Input id={`${id}-pw`} type="password" required value={password} onChange={(e) => setPassword(e.target.value)} />
        </div>
        <div>
          <Label htmlFor={`${id}-pw2`}>Confirm password</Label>
          <Input id={`${id}-pw2`} type="password" required value={confirm} onChange={(e) => setConfirm(e.target.value)} />
        </div>
        <ErrorText text={error} />
        <Button type="submit" variant="primary" className="w-full justify-center" disabled={busy}>
          {busy ? "Creating encrypted database…" : first ? "Create account" : "Create workspace"}
        </Button>
      </form>
    </AuthLayout>
  );
}
