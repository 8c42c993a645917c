import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ThemeProvider } from "../appearance/ThemeProvider";
import { SettingsView, type SettingsViewProps } from "./SettingsView";
import { SyncInfoContext, type SyncInfo } from "./syncInfo";

function renderCard(info: SyncInfo, props: SettingsViewProps) {
  render(
    <ThemeProvider>
      <SyncInfoContext.Provider value={info}>
        <SettingsView {...props} />
      </SyncInfoContext.Provider>
    </ThemeProvider>,
  );
  return screen.getByRole("region", { name: "Sync" });
}

describe("Sync card", () => {
  it("in a build without a sync service says so and offers no Enable sync", () => {
    const card = renderCard({ available: false }, { syncEnabled: false, onEnableSync: vi.fn() });
    expect(within(card).getByText("Sync is off")).toBeInTheDocument();
    expect(within(card).getByText(/has no sync service/)).toBeInTheDocument();
    expect(within(card).queryByRole("button")).not.toBeInTheDocument();
  });

  it.each([
    ["saved", "All changes saved to your account."],
    ["offline", /kept on this device/],
  ] as const)("in synced mode shows the %s status", (status, text) => {
    const card = renderCard({ available: true, status }, { syncEnabled: true, onSignOut: vi.fn() });
    expect(within(card).getByRole("status")).toHaveTextContent(text);
  });

  it.each([
    ["offline", true],
    ["saved", false],
  ] as const)(
    "when signing out with the status %s, says whether unsent changes are kept as a backup",
    (status, warns) => {
      const card = renderCard({ available: true, status }, { syncEnabled: true, onSignOut: vi.fn() });
      fireEvent.click(within(card).getByRole("button", { name: "Sign out" }));
      expect(within(card).queryByRole("alert") !== null).toBe(warns);
      if (warns) expect(within(card).getByRole("alert")).toHaveTextContent(/kept as a backup/);
    },
  );
});
