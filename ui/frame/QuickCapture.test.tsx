import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import type { NewTask } from "../../core/types";
import { QuickCapture } from "./QuickCapture";
import { storeAccepts } from "../../tests/fixtures/storeAnswers";

// Rendering through jsdom is slow on a shared machine; these waits are not timing assertions.
vi.setConfig({ testTimeout: 20_000 });

function renderCapture(gtdEnabled: boolean) {
  const onSave = vi.fn((_task: NewTask) => storeAccepts());
  let setOpen: (open: boolean) => void = () => {};
  function Host() {
    const [open, setOpenState] = useState(true);
    setOpen = setOpenState;
    return (
      <QuickCapture
        open={open}
        onClose={() => setOpenState(false)}
        gtdEnabled={gtdEnabled}
        objectives={[]}
        onSave={onSave}
      />
    );
  }
  render(
    <>
      <button type="button">Behind the overlay</button>
      <Host />
    </>,
  );
  return { onSave, reopen: () => setOpen(true), user: userEvent.setup({ delay: null }) };
}

const dialog = () => screen.queryByRole("dialog", { name: "Quick capture" });

beforeEach(() => setClock(new Date(2025, 2, 5, 9, 30)));
afterEach(() => resetClock());

describe("QuickCapture", () => {
  it.each([
    { gtdEnabled: true, starts: "Inbox", stored: undefined },
    { gtdEnabled: false, starts: "Someday", stored: "someday" },
  ])(
    "captures one task in the long form with gtdEnabled $gtdEnabled",
    async ({ gtdEnabled, starts, stored }) => {
      const { onSave, user } = renderCapture(gtdEnabled);
      const when = within(dialog()!).getByRole("group", { name: "When" });
      expect(within(when).getByRole("button", { name: starts })).toHaveAttribute("aria-pressed", "true");
      expect(within(when).queryByRole("button", { name: "Inbox" }) !== null).toBe(gtdEnabled);
      expect(screen.getByText("Esc to dismiss · Enter to save")).toBeInTheDocument();
      await user.keyboard("Email Sam{Enter}");
      expect(onSave).toHaveBeenCalledTimes(1);
      expect(onSave.mock.calls[0][0].scheduledFor).toBe(stored);
      await waitFor(() => expect(dialog()).toBeNull());
    },
  );

  it("saves with the Capture → button", async () => {
    const { onSave, user } = renderCapture(true);
    await user.keyboard("Book dentist");
    await user.click(screen.getByRole("button", { name: "Capture →" }));
    expect(onSave.mock.calls[0][0].title).toBe("Book dentist");
  });

  it("keeps Tab and Shift+Tab inside the panel", async () => {
    const { user } = renderCapture(true);
    await user.keyboard("Pay invoice");
    const title = screen.getByRole("textbox", { name: "Task title" });
    await user.tab({ shift: true });
    expect(screen.getByRole("button", { name: "Capture →" })).toHaveFocus();
    await user.tab();
    expect(title).toHaveFocus();
  });

  it("closes without saving on Escape and on the backdrop, and reopens empty", async () => {
    const { onSave, reopen, user } = renderCapture(true);
    await user.keyboard("Half-written{Escape}");
    await waitFor(() => expect(dialog()).toBeNull());
    reopen();
    await waitFor(() => expect(screen.getByRole("textbox", { name: "Task title" })).toHaveValue(""));
    await user.click(screen.getByTestId("quick-capture-backdrop"));
    await waitFor(() => expect(dialog()).toBeNull());
    expect(onSave).not.toHaveBeenCalled();
  });
});
