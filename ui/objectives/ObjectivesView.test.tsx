import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import type { Objective } from "../../core/types";
import { ObjectivesView, objectivesInDisplayOrder } from "./ObjectivesView";
import { storeAccepts, storeRefuses } from "../../tests/fixtures/storeAnswers";

// Stored order A, B, C, D; shown C, A, B, D.
const stored: Objective[] = [
  { id: "a", title: "Alpha", type: "okr", keyResults: [], endDate: "2025-03-01" },
  { id: "b", title: "Bravo", type: "habit", habit: { frequency: "daily" } },
  { id: "c", title: "Charlie", type: "project", milestones: [], endDate: "2025-02-01" },
  { id: "d", title: "Delta", type: "okr", keyResults: [] },
];

function setup(initial: Objective[], { refuse = false } = {}) {
  const onUpdate = vi.fn<(objectives: Objective[]) => void>();
  function Harness() {
    const [objectives, setObjectives] = useState(initial);
    return (
      <ObjectivesView
        objectives={objectives}
        tasks={[]}
        thoughts={[]}
        onUpdate={(next) => {
          onUpdate(next);
          // A refusing store answers later, as the real one does.
          if (refuse) return storeRefuses();
          setObjectives(next);
          return storeAccepts();
        }}
        onEditTask={vi.fn()}
        onDeleteThought={vi.fn()}
      />
    );
  }
  render(<Harness />);
  return { user: userEvent.setup({ delay: null }), onUpdate, lastList: () => onUpdate.mock.lastCall![0] };
}

const shownTitles = () => screen.queryAllByRole("article").map((card) => card.getAttribute("aria-label"));

// Height animations measure with window.scrollTo, which jsdom only reports as missing.
beforeAll(() => {
  window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
});
beforeEach(() => setClock(new Date(2025, 1, 10, 12)));
afterEach(() => resetClock());

describe("objectivesInDisplayOrder", () => {
  it("puts dated objectives first by end date, ties and undated in stored order", () => {
    const tie = { id: "e", title: "Echo", type: "okr" as const, endDate: "2025-02-01" };
    expect(objectivesInDisplayOrder([...stored, tie]).map((o) => o.id)).toEqual(["c", "e", "a", "b", "d"]);
    expect(stored.map((o) => o.id)).toEqual(["a", "b", "c", "d"]);
  });
});

describe("ObjectivesView", { timeout: 20_000 }, () => {
  it("shows cards sorted by end date and writes changes back in stored order", async () => {
    const { user, lastList } = setup(stored);
    expect(shownTitles()).toEqual(["Charlie", "Alpha", "Bravo", "Delta"]);

    // Giving Delta the earliest end date moves it first on screen only.
    const delta = screen.getByRole("article", { name: "Delta" });
    await user.click(within(delta).getByRole("button", { name: "Edit objective" }));
    fireEvent.change(within(delta).getByLabelText("Due"), { target: { value: "2025-01-15" } });
    await user.click(within(delta).getByRole("button", { name: "Save" }));
    expect(lastList().map((o) => o.id)).toEqual(["a", "b", "c", "d"]);
    expect(lastList()[3]).toEqual({
      id: "d",
      title: "Delta",
      type: "okr",
      keyResults: [],
      endDate: "2025-01-15",
    });
    expect(shownTitles()).toEqual(["Delta", "Charlie", "Alpha", "Bravo"]);

    await user.click(
      within(screen.getByRole("article", { name: "Alpha" })).getByRole("button", {
        name: "Delete objective",
      }),
    );
    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(lastList().map((o) => o.id)).toEqual(["b", "c", "d"]);
  });

  it("shows the empty state until the form opens, and adds nothing for a blank title", async () => {
    const { user, onUpdate } = setup([]);
    expect(screen.getByText("No objectives yet. Add one below.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Add objective" }));
    expect(screen.queryByText("No objectives yet. Add one below.")).toBeNull();
    expect(screen.queryByRole("button", { name: "Add objective" })).toBeNull();

    const title = screen.getByRole("textbox", { name: "Objective title" });
    expect(title).toHaveFocus();
    expect(title).toHaveAttribute("placeholder", "What do you want to achieve?  (add #tags inline)");
    await user.type(title, "   {Enter}");
    expect(onUpdate).not.toHaveBeenCalled();
    expect(screen.getByRole("form", { name: "New objective" })).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByText("No objectives yet. Add one below.")).toBeInTheDocument();
  });

  it.each([
    [
      "Habit",
      { type: "habit", habit: { frequency: "daily" } },
      "What counts as done are added after you create it.",
    ],
    ["Project", { type: "project", milestones: [] }, "Milestones are added after you create it."],
  ])(
    "adds a %s appended to the stored list, dropping an end date a habit cannot have",
    async (label, fields, hint) => {
      const { user, lastList } = setup(stored);
      await user.click(screen.getByRole("button", { name: "Add objective" }));
      await user.type(screen.getByRole("textbox", { name: "Objective title" }), "  Read daily #books ");
      fireEvent.change(screen.getByLabelText("Due"), { target: { value: "2025-01-20" } });
      fireEvent.change(screen.getByLabelText("Start"), { target: { value: "2025-01-01" } });
      await user.click(screen.getByRole("button", { name: new RegExp(`^${label}`) }));
      expect(screen.getByText(hint)).toBeInTheDocument();
      await user.click(screen.getByRole("button", { name: "Add" }));

      const list = lastList();
      expect(list.slice(0, 4)).toEqual(stored);
      const added = list[4];
      expect(added.id).toMatch(/^[0-9a-z]+$/);
      const expected = { id: added.id, title: "Read daily #books", startDate: "2025-01-01", ...fields };
      expect(added).toEqual(label === "Project" ? { ...expected, endDate: "2025-01-20" } : expected);

      // The form closes, empty and back on OKR, and the new card sits at its sorted place.
      expect(screen.queryByRole("form")).toBeNull();
      expect(shownTitles()).toEqual(
        label === "Project"
          ? ["Read daily #books", "Charlie", "Alpha", "Bravo", "Delta"]
          : ["Charlie", "Alpha", "Bravo", "Delta", "Read daily #books"],
      );
      await user.click(screen.getByRole("button", { name: "Add objective" }));
      expect(screen.getByRole("textbox", { name: "Objective title" })).toHaveValue("");
      expect(screen.getByRole("button", { name: /^OKR/ })).toHaveAttribute("aria-pressed", "true");
      expect(screen.getByLabelText("Due")).toHaveValue("");
    },
  );

  it("keeps the new objective's form and an edited card's editor, with their text, when the store refuses", async () => {
    const { user, onUpdate } = setup(stored, { refuse: true });
    await user.click(screen.getByRole("button", { name: "Add objective" }));
    await user.type(screen.getByRole("textbox", { name: "Objective title" }), "Learn Dutch");
    await user.click(screen.getByRole("button", { name: "Add" }));
    expect(onUpdate).toHaveBeenCalledTimes(1);
    await Promise.resolve();
    expect(screen.getByRole("form", { name: "New objective" })).toBeInTheDocument();
    expect(screen.getByRole("textbox", { name: "Objective title" })).toHaveValue("Learn Dutch");
    await user.click(screen.getByRole("button", { name: "Cancel" }));

    const alpha = screen.getByRole("article", { name: "Alpha" });
    await user.click(within(alpha).getByRole("button", { name: /Alpha/ }));
    await user.click(within(alpha).getByRole("button", { name: "Edit objective" }));
    const title = within(alpha).getByRole("textbox", { name: "Objective title" });
    await user.clear(title);
    await user.type(title, "Alpha, renamed");
    await user.click(within(alpha).getByRole("button", { name: "Save" }));
    expect(onUpdate).toHaveBeenCalledTimes(2);
    await Promise.resolve();
    expect(within(alpha).getByRole("textbox", { name: "Objective title" })).toHaveValue("Alpha, renamed");
  });

  it("removes a deleted card from the screen", async () => {
    const { user } = setup(stored.slice(0, 1));
    await user.click(screen.getByRole("button", { name: "Delete objective" }));
    await user.click(screen.getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByRole("article")).toBeNull());
    expect(screen.getByText("No objectives yet. Add one below.")).toBeInTheDocument();
  });
});
