import { useId, useState } from "react";
import { Building2, Lock, Plus } from "lucide-react";
import { api } from "../../lib/api";
import type { AccountSummary } from "../../lib/types";
import { Button, ErrorText, Input, Label, cx, useErrorLine } from "../../components";
import { AuthLayout } from "./AuthLayout";
import { useFormSubmit } from "./useFormSubmit";

export interface LoginScreenProps {
  accounts: AccountSummary[];
  selectedId: string;
  onSelect: (id: string) => void;
  onLoggedIn: () => void;
  onForgot: (accountId: string) => void;
  onCreateAnother: () => void;
}

export function LoginScreen({ accounts, selectedId, onSelect, onLoggedIn, onForgot, onCreateAnother }: LoginScreenProps) {
  const shown = accounts.find((a) => a.id === selectedId) ?? accounts[0];
  return (
    <AuthLayout icon={Lock} title={shown?.organisation || "Tovarelle"} subtitle="Log in to unlock your client data.">
      {accounts.length > 1 && (
        <div className="mb-5">
          <p className="mb-1 block text-sm font-medium text-zinc-800">Workspace</p>
          <div className="max-h-48 space-y-1.5 overflow-y-auto">
            {accounts.map((account) => {
              const current = account.id === shown?.id;
              return (
                <button
                  key={account.id}
                  type="button"
                  aria-pressed={current}
                  onClick={() => onSelect(account.id)}
                  className={cx(
                    "flex w-full items-center gap-3 rounded-lg border px-3 py-2 text-left",
                    current ? "border-indigo-500 bg-indigo-50" : "border-zinc-200 bg-surface hover:bg-zinc-50",
                  )}
                >
                  <Building2 className="h-4 w-4 shrink-0 text-zinc-500" aria-hidden="true" />
                  <span className="min-w-0">
                    <span className="block truncate text-sm font-medium text-zinc-900">
                      {account.organisation || "Unnamed workspace"}
                    </span>
                    <span className="block truncate text-xs text-zinc-600">{account.username}</span>
                  </span>
                </button>
              );
            })}
          </div>
        </div>
      )}
      {shown && <LoginForm key={shown.id} account={shown} onLoggedIn={onLoggedIn} onForgot={onForgot} />}
      <div className="mt-5 border-t border-zinc-200 pt-4 text-center">
        <Button variant="ghost" size="sm" icon={Plus} onClick={onCreateAnother}>
          Create another workspace
        </Button>
      </div>
    </AuthLayout>
  );
}

interface LoginFormProps {
  account: AccountSummary;
  onLoggedIn: () => void;
  onForgot: (accountId: string) => void;
}

export function LoginForm({ account, onLoggedIn, onForgot }: LoginFormProps) {
  const id = useId();
  const [username, setUsername] = useState(account.username);
  const [password, setPassword] = useState("");
  const { busy, error, onSubmit } = useFormSubmit(async () => {
    await api.login(account.id, username, password);
    onLoggedIn();
  });
  const { errorId, tie } = useErrorLine(error);
  return (
    <form noValidate className="space-y-4" onSubmit={onSubmit}>
      <div>
        <Label htmlFor={`${id}-user`}>Username</Label>
        <Input id={`${id}-user`} aria-required {...tie()} value={username} onChange={(e) => setUsername(e.target.value)} />
      </div>
      <div>
        <Label htmlFor={`${id}-pw`}>Password</Label>
        <Input
          id={`${id}-pw`}
          type="password"
          autoFocus
          aria-required
          {...tie()}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
      </div>
      <ErrorText id={errorId} text={error} />
      <Button type="submit" variant="primary" className="w-full justify-center" disabled={busy}>
        {busy ? "Unlocking…" : "Log in"}
      </Button>
      <button
        type="button"
        className="block w-full text-center text-sm text-indigo-600 hover:underline"
        onClick={() => onForgot(account.id)}
      >
        Forgot your password?
      </button>
    </form>
  );
}
