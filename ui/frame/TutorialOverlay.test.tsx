import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { TutorialOverlay } from "./TutorialOverlay";
import { tutorialSteps } from "./tutorialSteps";

const titles = tutorialSteps.map((step) => step.title);

async function shownStep(title: string) {
  const heading = await screen.findByRole("heading", { name: title });
  return heading.closest("[data-slide-from]")!;
}

describe("TutorialOverlay", () => {
  it("walks forward through the eight steps and finishes with Get started", async () => {
    const user = userEvent.setup();
    const onDone = vi.fn();
    render(<TutorialOverlay onDone={onDone} />);
    const back = screen.getByRole("button", { name: "Back" });
    expect(back).toBeDisabled();
    expect(back).toHaveClass("invisible");
    expect(screen.queryByText("Home", { selector: "p" })).not.toBeInTheDocument(); // the first step has no caption

    for (let index = 1; index < titles.length; index++) {
      await user.click(screen.getByRole("button", { name: "Next" }));
      expect(await shownStep(titles[index])).toHaveAttribute("data-slide-from", "right");
      expect(screen.getByRole("button", { name: "Back" })).not.toHaveClass("invisible");
    }
    expect(screen.getByText("Settings", { selector: "p" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Next" })).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Get started" }));
    expect(onDone).toHaveBeenCalledTimes(1);
  }, 30_000);

  it("slides from the left when a dot or Back goes backwards, from the right when a dot goes forwards", async () => {
    const user = userEvent.setup();
    render(<TutorialOverlay onDone={() => {}} />);
    const dots = within(screen.getByRole("group", { name: "Tutorial steps" })).getAllByRole("button");
    expect(dots).toHaveLength(8);

    await user.click(dots[5]);
    expect(await shownStep(titles[5])).toHaveAttribute("data-slide-from", "right");
    expect(dots[5]).toHaveAttribute("aria-current", "step");

    await user.click(dots[1]);
    expect(await shownStep(titles[1])).toHaveAttribute("data-slide-from", "left");

    await user.click(screen.getByRole("button", { name: "Next" }));
    expect(await shownStep(titles[2])).toHaveAttribute("data-slide-from", "right");
    await user.click(screen.getByRole("button", { name: "Back" }));
    expect(await shownStep(titles[1])).toHaveAttribute("data-slide-from", "left");
  });

  it.each([0, 3, 7])("closes with × on step %i", async (index) => {
    const user = userEvent.setup();
    const onDone = vi.fn();
    render(<TutorialOverlay onDone={onDone} />);
    const dots = within(screen.getByRole("group", { name: "Tutorial steps" })).getAllByRole("button");
    if (index > 0) await user.click(dots[index]);
    await shownStep(titles[index]);
    await user.click(screen.getByRole("button", { name: "Close tutorial" }));
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it("keeps Tab and Shift+Tab inside the card", async () => {
    const user = userEvent.setup();
    render(
      <>
        <button type="button">Behind the overlay</button>
        <TutorialOverlay onDone={() => {}} />
      </>,
    );
    const close = screen.getByRole("button", { name: "Close tutorial" });
    const next = screen.getByRole("button", { name: "Next" });

    await user.tab();
    expect(close).toHaveFocus();
    await user.tab({ shift: true });
    expect(next).toHaveFocus();
    await user.tab();
    expect(close).toHaveFocus();

    // Back turns disabled on the first step while it has the focus; Tab brings focus back in.
    await user.click(next);
    await user.click(screen.getByRole("button", { name: "Back" }));
    await shownStep(titles[0]);
    await user.tab();
    expect(screen.getByRole("button", { name: "Behind the overlay" })).not.toHaveFocus();
    expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(true);
  });

  it("closes on Escape, as the close button does, from any step", async () => {
    const user = userEvent.setup();
    const onDone = vi.fn();
    render(<TutorialOverlay onDone={onDone} />);
    await user.click(screen.getByRole("button", { name: "Next" }));
    await user.keyboard("{Escape}");
    expect(onDone).toHaveBeenCalledTimes(1);
  });
});
