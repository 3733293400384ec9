// The root: one screen state chosen by app_status after every step that can
// change which workspace is open.
// The screens and the steps between them are drawn at the head of screens.ts.
//
// The first script holds this root and the sign-in screens only; the setup
// wizard and the main shell are chunks of their own, fetched once the first
// screen has been painted, so that start-up evaluates no more than it shows.
import { Suspense, lazy, useCallback, useEffect, useState } from "react";
import type { ReactNode } from "react";
import { useStartFocus } from "../components/focus";
import { bridge } from "../lib/bridge";
import { readPref, writePref } from "../lib/prefs";
import type { AppStatus } from "../lib/types";
import { askStatus, type StatusAnswer } from "./status";
import { CreateAccountScreen } from "../pages/auth/CreateAccountScreen";
import { LoginScreen } from "../pages/auth/LoginScreen";
import { RecoveryKeyScreen } from "../pages/auth/RecoveryKeyScreen";
import { ResetPasswordScreen } from "../pages/auth/ResetPasswordScreen";
import { onNativeLock } from "./nativeLock";
import { Announcer } from "../components/Announcer";
import { screenFor, selectAccount, titleOrganisation, windowTitle, withOrganisation, type Screen } from "./screens";

const loadShell = () => import("./MainShell");
const loadSetup = () => import("../pages/setup/SetupWizard");
const MainShell = lazy(() => loadShell().then((m) => ({ default: m.MainShell })));
const SetupWizard = lazy(() => loadSetup().then((m) => ({ default: m.SetupWizard })));

// Evaluating the signed-in screens' scripts holds the page's thread for tens of
// milliseconds; right after the first frame that delays the frames that follow
// it (the picture behind the form, the first keys typed). Nobody signs in
// within a second of seeing the form, and a screen needed sooner loads itself.
const kPrefetchDelayMs = 1000;

/** Fetches the signed-in screens' scripts a while after the next frame has been painted. */
function prefetchAfterPaint() {
  requestAnimationFrame(() =>
    setTimeout(() => {
      // A failed fetch shows when the screen is needed; the error boundary reports it.
      loadShell().catch(() => {});
      loadSetup().catch(() => {});
    }, kPrefetchDelayMs),
  );
}

/** The root's state for an app_status answer, or for its failure. */
function fromStatus(answer: StatusAnswer): { screen: Screen; status?: AppStatus; selected?: string } {
  if ("failure" in answer) return { screen: { name: "error", message: answer.failure } };
  const next = answer.status;
  const selected = selectAccount(next, readPref("lastAccount"));
  if (next.unlockedAccount) writePref("lastAccount", next.unlockedAccount);
  return { screen: screenFor(next), status: next, selected };
}

/**
 * A screen as shown: once it is on screen (a lazily loaded one included), the
 * focus that fell out with the screen before it goes to its start.
 */
function ScreenStart({ children }: { children: ReactNode }) {
  useStartFocus();
  return children;
}

export interface AppProps {
  /** The first app_status, when it was asked for before the root was rendered. */
  first?: StatusAnswer;
}

export function App({ first }: AppProps) {
  const [initial] = useState(() => (first ? fromStatus(first) : null));
  const [screen, setScreen] = useState<Screen>(initial?.screen ?? { name: "loading" });
  const [status, setStatus] = useState<AppStatus | null>(initial?.status ?? null);
  const [selected, setSelected] = useState(initial?.selected ?? "");

  const refreshStatus = useCallback(async () => {
    const next = fromStatus(await askStatus());
    if (next.status) setStatus(next.status);
    if (next.selected !== undefined) setSelected(next.selected);
    setScreen(next.screen);
  }, []);

  const asked = initial !== null;
  useEffect(() => {
    if (!asked) void refreshStatus();
  }, [asked, refreshStatus]);

  const painted = screen.name !== "loading";
  useEffect(() => {
    if (painted) prefetchAfterPaint();
  }, [painted]);

  // A lock by the native watcher while the setup wizard or a new recovery key
  // is shown: every command there would fail, so go back to sign-in. (The main
  // shell listens for itself.)
  const watchesLock = screen.name === "setup" || screen.name === "recoveryKey";
  useEffect(() => (watchesLock ? onNativeLock(() => void refreshStatus()) : undefined), [watchesLock, refreshStatus]);

  const title = windowTitle(titleOrganisation(status, selected, screen));
  useEffect(() => {
    document.title = title;
    try {
      bridge()
        .setTitle(title)
        .catch(() => {});
    } catch {
      // The document keeps its title.
    }
  }, [title]);

  const refresh = useCallback(() => void refreshStatus(), [refreshStatus]);
  const accounts = status?.accounts ?? [];
  const open = accounts.find((a) => a.id === status?.unlockedAccount);

  if (screen.name === "loading") return null;
  let view: ReactNode = null;
  switch (screen.name) {
    case "error":
      view = <p className="selectable p-6 text-sm text-red-600">{screen.message}</p>;
      break;
    case "create":
      view = (
        <CreateAccountScreen
          first={screen.first}
          onCreated={(code) => setScreen({ name: "recoveryKey", code, replaced: false })}
          onBack={screen.first ? undefined : refresh}
        />
      );
      break;
    case "recoveryKey":
      view = <RecoveryKeyScreen recoveryKey={screen.code} replaced={screen.replaced} onDone={refresh} />;
      break;
    case "login":
      view = (
        <LoginScreen
          accounts={accounts}
          selectedId={selected}
          onSelect={(id) => {
            setSelected(id);
            writePref("lastAccount", id);
          }}
          onLoggedIn={refresh}
          onForgot={(accountId) => setScreen({ name: "recover", accountId })}
          onCreateAnother={() => setScreen({ name: "create", first: false })}
        />
      );
      break;
    case "recover":
      view = (
        <ResetPasswordScreen
          organisation={accounts.find((a) => a.id === screen.accountId)?.organisation ?? ""}
          accountId={screen.accountId}
          onRecovered={(code) => setScreen({ name: "recoveryKey", code, replaced: true })}
          onBack={refresh}
        />
      );
      break;
    case "setup":
      view = <SetupWizard onDone={refresh} />;
      break;
    case "main":
      view = (
        <MainShell
          organisation={open?.organisation ?? ""}
          username={open?.username ?? ""}
          onLocked={refresh}
          onOrganisationChanged={(organisation) => setStatus((s) => (s ? withOrganisation(s, organisation) : s))}
        />
      );
      break;
  }
  // One boundary over the whole screen, inside which the screen's start is
  // found only once a lazily loaded screen has arrived.
  return (
    <>
      <Suspense fallback={null}>
        <ScreenStart key={screen.name}>{view}</ScreenStart>
      </Suspense>
      <Announcer />
    </>
  );
}
