import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Session } from "@supabase/supabase-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { OAUTH_PENDING_KEY } from "./keys";
import { SignInGate, type GateAuth } from "./SignInGate";

type Listener = (event: string, session: Session | null) => void;

const session = (id: string) => ({ user: { id } }) as unknown as Session;

/** A client stand-in: a session (or none) at start, requests answered by the given functions. */
function fakeAuth(
  options: {
    session?: Session | null;
    send?: () => Promise<{ error: Error | null }>;
    verify?: () => Promise<{ error: Error | null }>;
    google?: () => Promise<{ error: Error | null }>;
  } = {},
) {
  let listener: Listener | undefined;
  const auth = {
    getSession: vi.fn(async () => ({ data: { session: options.session ?? null }, error: null })),
    onAuthStateChange: vi.fn((callback: Listener) => {
      listener = callback;
      return { data: { subscription: { unsubscribe: vi.fn(() => (listener = undefined)) } } };
    }),
    signInWithOtp: vi.fn(options.send ?? (async () => ({ error: null }))),
    verifyOtp: vi.fn(options.verify ?? (async () => ({ error: null }))),
    signInWithOAuth: vi.fn(options.google ?? (async () => ({ error: null }))),
  };
  return {
    auth: auth as unknown as GateAuth & typeof auth,
    report: (next: Session | null) => act(() => listener?.("SIGNED_IN", next)),
  };
}

function renderGate(auth: GateAuth, onCancel?: () => void) {
  return render(
    <SignInGate auth={auth} onCancel={onCancel}>
      {(userId) => <p>Planner of {userId}</p>}
    </SignInGate>,
  );
}

/** A promise the test settles by hand, to see the screen while a request runs. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

afterEach(() => {
  delete (globalThis as { __VANTRESS__?: unknown }).__VANTRESS__;
});

// Each flow types and waits through several renders; the shared machine can be slow.
describe("SignInGate", { timeout: 15_000 }, () => {
  it("shows the content at once for a stored session, never the sign-in screen", async () => {
    const { auth } = fakeAuth({ session: session("u1") });
    renderGate(auth);
    expect(screen.queryByRole("heading", { name: "Sign in" })).not.toBeInTheDocument();
    expect(await screen.findByText("Planner of u1")).toBeInTheDocument();
  });

  it("sends the trimmed address, then names the address as typed on the code step", async () => {
    const user = userEvent.setup({ delay: null });
    const { auth } = fakeAuth();
    renderGate(auth);
    const field = await screen.findByRole("textbox", { name: "Email" });
    expect(field).toHaveFocus();
    expect(screen.getByRole("button", { name: "Continue with Google" })).toBeInTheDocument();
    await user.type(field, "  ada@example.org ");
    await user.click(screen.getByRole("button", { name: "Send code →" }));
    expect(auth.signInWithOtp).toHaveBeenCalledWith({
      email: "ada@example.org",
      options: { shouldCreateUser: true },
    });
    expect(await screen.findByRole("heading", { name: "Check your email" })).toBeInTheDocument();
    expect(
      screen.getByText("Enter the 6-digit code we sent to   ada@example.org .", {
        normalizer: (text) => text,
      }),
    ).toBeInTheDocument();
    expect(screen.getByRole("textbox", { name: "Code" })).toHaveFocus();
  });

  it("keeps an address of spaces from being sent, by button or Enter", async () => {
    const user = userEvent.setup({ delay: null });
    const { auth } = fakeAuth();
    renderGate(auth);
    await user.type(await screen.findByRole("textbox", { name: "Email" }), "   {Enter}");
    expect(screen.getByRole("button", { name: "Send code →" })).toBeDisabled();
    expect(auth.signInWithOtp).not.toHaveBeenCalled();
  });

  it("is busy while sending, ignores Enter meanwhile, and shows the service's message on failure", async () => {
    const user = userEvent.setup({ delay: null });
    const pending = deferred<{ error: Error | null }>();
    const { auth } = fakeAuth({ send: () => pending.promise });
    renderGate(auth);
    const field = await screen.findByRole("textbox", { name: "Email" });
    await user.type(field, "ada@example.org{Enter}");
    expect(screen.getByRole("button", { name: "Sending…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Continue with Google" })).toBeDisabled();
    await user.type(field, "{Enter}");
    expect(auth.signInWithOtp).toHaveBeenCalledTimes(1);
    await act(async () => pending.resolve({ error: new Error("Email rate limit exceeded") }));
    expect(screen.getByRole("alert")).toHaveTextContent("Email rate limit exceeded");
    expect(screen.getByRole("heading", { name: "Sign in" })).toBeInTheDocument();
  });

  it("verifies the trimmed code; a wrong code keeps the step, the code and shows the message", async () => {
    const user = userEvent.setup({ delay: null });
    const { auth } = fakeAuth({
      verify: async () => ({ error: new Error("Token has expired or is invalid") }),
    });
    renderGate(auth);
    await user.type(await screen.findByRole("textbox", { name: "Email" }), " ada@example.org{Enter}");
    const codeField = await screen.findByRole("textbox", { name: "Code" });
    expect(screen.getByRole("button", { name: "Verify →" })).toBeDisabled();
    await user.type(codeField, " 123456{Enter}");
    // The field holds at most six characters: the leading space and five digits.
    expect(auth.verifyOtp).toHaveBeenCalledWith({ email: "ada@example.org", token: "12345", type: "email" });
    expect(await screen.findByRole("alert")).toHaveTextContent("Token has expired or is invalid");
    expect(codeField).toHaveValue(" 12345");
    expect(screen.getByRole("heading", { name: "Check your email" })).toBeInTheDocument();
  });

  it('goes back with the address kept and no error on "Use a different email"', async () => {
    const user = userEvent.setup({ delay: null });
    const { auth } = fakeAuth({
      verify: async () => ({ error: new Error("Token has expired or is invalid") }),
    });
    renderGate(auth);
    await user.type(await screen.findByRole("textbox", { name: "Email" }), "ada@example.org{Enter}");
    await user.type(await screen.findByRole("textbox", { name: "Code" }), "000000{Enter}");
    await screen.findByRole("alert");
    await user.click(screen.getByRole("button", { name: "Use a different email" }));
    expect(screen.getByRole("textbox", { name: "Email" })).toHaveValue("ada@example.org");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("moves to the content on the client's report, and back to sign-in when the session goes", async () => {
    const { auth, report } = fakeAuth();
    renderGate(auth);
    await screen.findByRole("heading", { name: "Sign in" });
    report(session("u2"));
    expect(screen.getByText("Planner of u2")).toBeInTheDocument();
    report(null);
    expect(screen.getByRole("heading", { name: "Sign in" })).toBeInTheDocument();
  });

  it('offers "Not now" on both steps only with onCancel', async () => {
    const user = userEvent.setup({ delay: null });
    const onCancel = vi.fn();
    const { auth } = fakeAuth();
    const { unmount } = renderGate(auth, onCancel);
    await user.click(await screen.findByRole("button", { name: "Not now" }));
    expect(onCancel).toHaveBeenCalledTimes(1);
    await user.type(screen.getByRole("textbox", { name: "Email" }), "ada@example.org{Enter}");
    await screen.findByRole("heading", { name: "Check your email" });
    expect(screen.getByRole("button", { name: "Not now" })).toBeInTheDocument();
    unmount();

    renderGate(fakeAuth().auth);
    await screen.findByRole("heading", { name: "Sign in" });
    expect(screen.queryByRole("button", { name: "Not now" })).not.toBeInTheDocument();
  });

  it("starts Google sign-in with the pending key and the /app return, and undoes both on failure", async () => {
    const user = userEvent.setup({ delay: null });
    const { auth } = fakeAuth({
      google: async () => ({ error: new Error("Unsupported provider: provider is not enabled") }),
    });
    renderGate(auth);
    await user.click(await screen.findByRole("button", { name: "Continue with Google" }));
    expect(auth.signInWithOAuth).toHaveBeenCalledWith({
      provider: "google",
      options: { redirectTo: `${window.location.origin}/app` },
    });
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Unsupported provider: provider is not enabled",
    );
    expect(sessionStorage.getItem(OAUTH_PENDING_KEY)).toBeNull();
    expect(screen.getByRole("button", { name: "Continue with Google" })).toBeEnabled();
  });

  it("leaves the pending key and stays busy while the window leaves for Google", async () => {
    const user = userEvent.setup({ delay: null });
    const { auth } = fakeAuth();
    renderGate(auth);
    await user.click(await screen.findByRole("button", { name: "Continue with Google" }));
    expect(sessionStorage.getItem(OAUTH_PENDING_KEY)).toBe("1");
    expect(screen.getByRole("button", { name: "Continue with Google" })).toBeDisabled();
  });

  it("offers neither Google nor the divider inside the desktop shell", async () => {
    (globalThis as { __VANTRESS__?: unknown }).__VANTRESS__ = { invoke: async () => undefined };
    renderGate(fakeAuth().auth);
    await screen.findByRole("heading", { name: "Sign in" });
    expect(screen.queryByRole("button", { name: "Continue with Google" })).not.toBeInTheDocument();
    expect(screen.queryByText("or use email")).not.toBeInTheDocument();
  });
});
