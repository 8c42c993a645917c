// The desktop shell injects `window.__VANTRESS__` into every page it serves; its presence is the
// only sign that the interface runs inside the shell. In an ordinary browser it is absent and
// every host command fails, so callers keep their built-in fallbacks.

type HostBridge = {
  invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>;
};

function bridge(): HostBridge | undefined {
  const candidate = (globalThis as { __VANTRESS__?: unknown }).__VANTRESS__;
  if (candidate && typeof (candidate as HostBridge).invoke === "function") return candidate as HostBridge;
  return undefined;
}

/** Calls a host command; rejects outside the shell or when the shell refuses the command. */
export async function invokeHost(command: string, args?: Record<string, unknown>): Promise<unknown> {
  const host = bridge();
  if (!host) throw new Error(`Host command "${command}" is not available outside the desktop shell`);
  return host.invoke(command, args);
}

/** The application version reported by the shell; rejects when it is unavailable or not text. */
export async function hostAppVersion(): Promise<string> {
  const version = await invokeHost("appVersion");
  if (typeof version !== "string" || version.trim() === "") throw new Error("The shell returned no version");
  return version;
}
