import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { motion } from "motion/react";
import type { AuthChangeEvent, Session } from "@supabase/supabase-js";
import { BrandHeader } from "../ui/common/BrandHeader";
import { OAUTH_PENDING_KEY, writeKey } from "./keys";
import { syncClient, type SyncClient } from "./syncClient";

export type GateState = "loading" | "email" | "code" | "authed";

/** The part of the client's authentication the gate uses. */
export type GateAuth = Pick<
  SyncClient["auth"],
  "getSession" | "onAuthStateChange" | "signInWithOtp" | "verifyOtp" | "signInWithOAuth"
>;

export type SignInGateProps = {
  /** Shown once a user is signed in, given the user's id. */
  children: (userId: string) => ReactNode;
  /** When given, the screen offers "Not now", which calls it. */
  onCancel?: () => void;
  /** The client's authentication; the build's client unless given (tests). */
  auth?: GateAuth;
};

/**
 * Whether the page runs inside the desktop shell, which injects its bridge object into every page.
 * Read here rather than through the bridge module, which the planner loads only on demand.
 */
function isDesktopShell(): boolean {
  return (globalThis as { __VANTRESS__?: unknown }).__VANTRESS__ !== undefined;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof (error as { message?: unknown }).message === "string")
    return (error as { message: string }).message;
  return String(error);
}

/**
 * Shows its content for the signed-in user, or the sign-in screen: an e-mail one-time code, or
 * Google outside the desktop shell. Session reports from the client always win.
 */
export function SignInGate({ children, onCancel, auth: givenAuth }: SignInGateProps) {
  const [auth] = useState<GateAuth>(() => givenAuth ?? syncClient().auth);
  const [state, setState] = useState<GateState>("loading");
  const [userId, setUserId] = useState<string | null>(null);
  const [email, setEmail] = useState("");
  const [code, setCode] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    const apply = (session: Session | null) => {
      if (!mounted.current) return;
      setUserId(session?.user.id ?? null);
      setState(session ? "authed" : "email");
    };
    const { data } = auth.onAuthStateChange((_event: AuthChangeEvent, session: Session | null) =>
      apply(session),
    );
    void auth.getSession().then(
      ({ data: current }) => apply(current.session),
      () => apply(null),
    );
    return () => {
      mounted.current = false;
      data.subscription.unsubscribe();
    };
  }, [auth]);

  const sendCode = async () => {
    const address = email.trim();
    if (busy || address === "") return;
    setBusy(true);
    setError("");
    let failure: unknown = null;
    try {
      const { error: sendError } = await auth.signInWithOtp({
        email: address,
        options: { shouldCreateUser: true },
      });
      failure = sendError;
    } catch (thrown) {
      failure = thrown;
    }
    if (!mounted.current) return;
    setBusy(false);
    if (failure) setError(messageOf(failure));
    else setState((current) => (current === "email" ? "code" : current));
  };

  const verify = async () => {
    const token = code.trim();
    if (busy || token === "") return;
    setBusy(true);
    setError("");
    let failure: unknown = null;
    try {
      const { error: verifyError } = await auth.verifyOtp({ email: email.trim(), token, type: "email" });
      failure = verifyError;
    } catch (thrown) {
      failure = thrown;
    }
    if (!mounted.current) return;
    setBusy(false);
    // On success the client reports the new session, which moves the gate on.
    if (failure) setError(messageOf(failure));
  };

  const google = async () => {
    if (busy) return;
    setBusy(true);
    setError("");
    writeKey(sessionStorage, OAUTH_PENDING_KEY, "1");
    let failure: unknown = null;
    try {
      const { error: startError } = await auth.signInWithOAuth({
        provider: "google",
        options: { redirectTo: `${window.location.origin}/app` },
      });
      failure = startError;
    } catch (thrown) {
      failure = thrown;
    }
    if (!failure || !mounted.current) return; // the window is leaving the page
    setBusy(false);
    setError(messageOf(failure));
    writeKey(sessionStorage, OAUTH_PENDING_KEY, null);
  };

  const useDifferentEmail = () => {
    setState("email");
    setCode("");
    setError("");
  };

  if (state === "loading") return null;
  if (state === "authed" && userId) return <>{children(userId)}</>;

  const onCodeStep = state !== "email";
  const inShell = isDesktopShell();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void (onCodeStep ? verify() : sendCode());
  };
  const linkButton =
    "text-sm text-muted-foreground transition-colors hover:text-foreground focus-visible:outline-2 focus-visible:outline-ring";
  const primaryButton =
    "rounded-control bg-primary px-5 py-2.5 text-sm font-semibold text-primary-foreground transition-opacity focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring disabled:cursor-not-allowed disabled:opacity-40";
  const field =
    "mt-5 w-full rounded-control border border-input bg-background px-4 py-3 text-base outline-none focus-visible:ring-2 focus-visible:ring-ring";
  const errorLine = error ? (
    <p role="alert" className="mt-2 text-sm text-destructive">
      {error}
    </p>
  ) : null;
  const notNow = onCancel ? (
    <button type="button" className={linkButton} onClick={onCancel}>
      Not now
    </button>
  ) : null;

  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-8 bg-background px-4 text-foreground">
      <BrandHeader />
      <motion.form
        key={onCodeStep ? "code" : "email"}
        onSubmit={submit}
        aria-labelledby="sign-in-heading"
        noValidate
        className="w-full max-w-[28rem] rounded-card border border-border bg-card p-8 text-card-foreground shadow-card"
        initial={{ opacity: 0, y: 16 }}
        animate={{ opacity: 1, y: 0 }}
        transition={{ duration: 0.35, ease: "easeOut" }}
      >
        {onCodeStep ? (
          <>
            <h1 id="sign-in-heading" className="text-2xl font-bold tracking-tight">
              Check your email
            </h1>
            <p className="mt-1 text-muted-foreground">Enter the 6-digit code we sent to {email}.</p>
            <input
              aria-label="Code"
              ref={focusOnEntry}
              inputMode="numeric"
              autoComplete="one-time-code"
              maxLength={6}
              placeholder="123456"
              value={code}
              onChange={(event) => setCode(event.target.value)}
              className={`${field} text-center tracking-[0.5em]`}
            />
            {errorLine}
            <div className="mt-5 flex items-center justify-between gap-4">
              <div className="flex items-center gap-4">
                <button type="button" className={linkButton} onClick={useDifferentEmail}>
                  Use a different email
                </button>
                {notNow}
              </div>
              <button type="submit" className={primaryButton} disabled={busy || code.trim() === ""}>
                {busy ? "Verifying…" : "Verify →"}
              </button>
            </div>
          </>
        ) : (
          <>
            <h1 id="sign-in-heading" className="text-2xl font-bold tracking-tight">
              Sign in
            </h1>
            <p className="mt-1 text-muted-foreground">No password needed.</p>
            {!inShell && (
              <>
                <button
                  type="button"
                  onClick={() => void google()}
                  disabled={busy}
                  className="mt-5 flex w-full items-center justify-center gap-3 rounded-control border border-border bg-background px-4 py-2.5 text-sm font-medium transition-colors hover:bg-muted focus-visible:outline-2 focus-visible:outline-ring disabled:cursor-not-allowed disabled:opacity-40"
                >
                  <GoogleMark />
                  Continue with Google
                </button>
                <div
                  className="mt-5 flex items-center gap-3 text-xs text-muted-foreground"
                  aria-hidden="true"
                >
                  <span className="h-px flex-1 bg-border" />
                  or use email
                  <span className="h-px flex-1 bg-border" />
                </div>
              </>
            )}
            <input
              // A text field with the e-mail keyboard: an e-mail input would strip the spaces the
              // user typed, and the code step repeats the address exactly as typed.
              type="text"
              inputMode="email"
              aria-label="Email"
              ref={focusOnEntry}
              autoComplete="email"
              placeholder="you@example.com"
              value={email}
              onChange={(event) => setEmail(event.target.value)}
              className={field}
            />
            {errorLine}
            <div className="mt-5 flex items-center justify-between gap-4">
              <div>{notNow}</div>
              <button type="submit" className={primaryButton} disabled={busy || email.trim() === ""}>
                {busy ? "Sending…" : "Send code →"}
              </button>
            </div>
          </>
        )}
      </motion.form>
    </main>
  );
}

/** Focuses a step's field when the step is drawn. */
function focusOnEntry(element: HTMLInputElement | null): void {
  element?.focus();
}

function GoogleMark() {
  return (
    <svg aria-hidden="true" width="18" height="18" viewBox="0 0 48 48">
      <path
        fill="#4285F4"
        d="M45.1 24.5c0-1.6-.1-3.1-.4-4.5H24v8.5h11.8c-.5 2.7-2.1 5-4.4 6.6v5.5h7.1c4.2-3.9 6.6-9.6 6.6-16.1z"
      />
      <path
        fill="#34A853"
        d="M24 46c5.9 0 10.9-2 14.5-5.4l-7.1-5.5c-2 1.3-4.5 2.1-7.4 2.1-5.7 0-10.5-3.8-12.2-9H4.5v5.7C8.1 41.1 15.5 46 24 46z"
      />
      <path
        fill="#FBBC05"
        d="M11.8 28.2c-.4-1.3-.7-2.7-.7-4.2s.3-2.9.7-4.2v-5.7H4.5C3 17.1 2 20.4 2 24s1 6.9 2.5 9.9z"
      />
      <path
        fill="#EA4335"
        d="M24 10.8c3.2 0 6.1 1.1 8.4 3.3l6.3-6.3C34.9 4.2 29.9 2 24 2 15.5 2 8.1 6.9 4.5 14.1l7.3 5.7c1.7-5.2 6.5-9 12.2-9z"
      />
    </svg>
  );
}
