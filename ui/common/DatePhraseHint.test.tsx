import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import type { NewTask } from "../../core/types";
import { InlineTaskCapture } from "../home/InlineTaskCapture";
import type { SaveOutcome } from "./saveOutcome";
import { storeAccepts } from "../../tests/fixtures/storeAnswers";

// Thursday 17 December 2026, in the morning.
beforeEach(() => setClock(new Date(2026, 11, 17, 9)));
afterEach(resetClock);

function capture() {
  const onSave = vi.fn((_task: NewTask): SaveOutcome => storeAccepts());
  render(<InlineTaskCapture onSave={onSave} />);
  const field = screen.getByRole("textbox", { name: "Capture to Inbox" });
  const type = (text: string) => fireEvent.change(field, { target: { value: text } });
  const press = (key: string) => fireEvent.keyDown(field, { key });
  const hint = () => screen.queryByRole("button", { name: /^Keep “/ });
  return { onSave, field, type, press, hint };
}

describe("a date phrase in a capture field", () => {
  it("is shown highlighted with its date as it is typed, and Enter schedules the task without it", () => {
    const { onSave, type, press, hint } = capture();
    type("Pay rent");
    expect(hint()).toBeNull();
    type("Pay rent tomorrow");
    expect(hint()).toHaveAccessibleName("Keep “tomorrow” as text, not Fri 18 Dec");
    expect(hint()).toHaveTextContent("tomorrow→ Fri 18 Dec");
    press("Enter");
    expect(onSave).toHaveBeenCalledWith(
      expect.objectContaining({ title: "Pay rent", scheduledFor: "2026-12-18", tags: [] }),
    );
  });

  it("takes a repeat phrase as a rule starting on its first date", () => {
    const { onSave, type, press, hint } = capture();
    type("Gym #health every monday");
    expect(hint()).toHaveTextContent("every monday→ Mon 21 Dec · Every Monday");
    press("Enter");
    expect(onSave).toHaveBeenCalledWith(
      expect.objectContaining({
        title: "Gym #health",
        tags: ["health"],
        scheduledFor: "2026-12-21",
        repeat: { unit: "week", weekdays: [1] },
      }),
    );
  });

  it.each([
    ["Escape", (c: ReturnType<typeof capture>) => c.press("Escape")],
    ["a click on the highlight", (c: ReturnType<typeof capture>) => fireEvent.click(c.hint()!)],
  ])("%s keeps the words as text", (_name, keep) => {
    const c = capture();
    c.type("Read The Day of the Jackal by fri");
    keep(c);
    expect(c.hint()).toBeNull();
    expect(c.field).toHaveValue("Read The Day of the Jackal by fri");
    c.press("Enter");
    const saved = c.onSave.mock.calls[0][0];
    expect(saved.title).toBe("Read The Day of the Jackal by fri");
    expect(saved).not.toHaveProperty("scheduledFor");
  });

  it("offers a phrase again once the title ends in another one, and a second Escape clears the field", () => {
    const { field, type, press, hint } = capture();
    type("Call mum fri");
    press("Escape");
    expect(field).toHaveValue("Call mum fri");
    type("Call mum fri or sat");
    expect(hint()).toHaveTextContent("sat→ Sat 19 Dec");
    press("Escape");
    press("Escape");
    expect(field).toHaveValue("");
  });
});
