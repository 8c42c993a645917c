import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MotionGlobalConfig } from "motion/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import type { Objective, Thought } from "../../core/types";
import { ThoughtCapture } from "./ThoughtCapture";
import { ThoughtsPanel, type ThoughtsPanelProps } from "./ThoughtsPanel";
import { thoughtName } from "./thoughtRules";
import { heldStore, storeAccepts, storeRefuses } from "../../tests/fixtures/storeAnswers";
import type { StoreResult } from "../../core/storeTypes";

// jsdom rendering of the whole panel is slow on a busy machine; this is not a speed check.
vi.setConfig({ testTimeout: 20_000 });

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
afterAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});
beforeEach(() => setClock(new Date(2025, 2, 19, 15, 0)));
afterEach(resetClock);

const at = (month: number, day: number, hour = 12) => new Date(2025, month - 1, day, hour).toISOString();

const objectives: Objective[] = [
  { id: "o1", title: "Run a half marathon", type: "habit" },
  { id: "o2", title: "Ship the beta", type: "project" },
];

const thoughts: Thought[] = [
  { id: "t1", body: "Stretch before runs", createdAt: at(3, 19, 9), linkedObjectiveId: "o1" },
  { id: "t2", body: "Ask about the venue", createdAt: at(3, 11) },
  { id: "t3", body: "Old idea", createdAt: at(3, 5), linkedObjectiveId: "gone" },
  { id: "t4", body: "February note", createdAt: at(2, 10) },
  { id: "t5", body: "January note", createdAt: at(1, 25) },
];

function renderPanel(overrides: Partial<ThoughtsPanelProps> = {}) {
  const props: ThoughtsPanelProps = {
    open: true,
    onClose: vi.fn(),
    thoughts,
    objectives,
    onAdd: vi.fn(storeAccepts),
    onDelete: vi.fn(storeAccepts),
    onEdit: vi.fn(storeAccepts),
    onLink: vi.fn(storeAccepts),
    ...overrides,
  };
  const view = render(<ThoughtsPanel {...props} />);
  return {
    ...view,
    props,
    rerenderWith: (next: Partial<ThoughtsPanelProps>) =>
      view.rerender(<ThoughtsPanel {...props} {...next} />),
  };
}

const groupHeader = (label: string) => screen.getByRole("button", { name: new RegExp(`^${label}`, "i") });

function card(body: string): HTMLElement {
  return screen.getByText(body).closest("li") as HTMLElement;
}

describe("ThoughtsPanel", () => {
  it("shows the groups in order with only the first one open, and remembers a closed group across closing", async () => {
    const user = userEvent.setup();
    const { rerenderWith } = renderPanel();
    expect(screen.getByRole("dialog", { name: "Thoughts" })).toHaveFocus();
    const headers = ["This week", "Last week", "This month", "Last month", "Earlier"].map(groupHeader);
    expect(headers.map((header) => header.getAttribute("aria-expanded"))).toEqual([
      "true",
      "false",
      "false",
      "false",
      "false",
    ]);
    expect(screen.getByText("Stretch before runs")).toBeInTheDocument();
    expect(screen.queryByText("Ask about the venue")).not.toBeInTheDocument();

    await user.click(groupHeader("This week"));
    await user.click(groupHeader("Earlier"));
    rerenderWith({ open: false });
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Thoughts" })).not.toBeInTheDocument());
    rerenderWith({ open: true });
    expect(groupHeader("This week")).toHaveAttribute("aria-expanded", "false");
    expect(groupHeader("Earlier")).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByText("January note")).toBeInTheDocument();
  });

  it("is a modal dialog: Tab stays inside, Escape closes it unless it ends an edit", async () => {
    const user = userEvent.setup();
    const { props } = renderPanel();
    const dialog = screen.getByRole("dialog", { name: "Thoughts" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    await user.tab({ shift: true });
    const last = document.activeElement;
    expect(dialog).toContainElement(last as HTMLElement);
    await user.tab();
    expect(screen.getByRole("button", { name: "Close thoughts" })).toHaveFocus();

    const target = card("Stretch before runs");
    await user.click(within(target).getByRole("button", { name: "Edit thought: Stretch before runs" }));
    await user.keyboard("{Escape}");
    expect(props.onClose).not.toHaveBeenCalled();
    await user.keyboard("{Escape}");
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("names each thought's buttons after the thought, its first line cut short", () => {
    expect(thoughtName("  Call the bank\nabout the loan ")).toBe("Call the bank");
    expect(thoughtName("x".repeat(60))).toBe(`${"x".repeat(39)}…`);
    renderPanel();
    const target = card("Stretch before runs");
    for (const name of ["Edit thought", "Delete thought", "Link to objective"]) {
      expect(
        within(target).getByRole("button", { name: `${name}: Stretch before runs` }),
      ).toBeInTheDocument();
    }
  });

  it("shows the empty state and closes from the × button and the backdrop", async () => {
    const user = userEvent.setup();
    const { props } = renderPanel({ thoughts: [] });
    expect(screen.getByText("No thoughts yet.")).toBeInTheDocument();
    expect(screen.getByText("Capture something below.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Close thoughts" }));
    await user.click(screen.getByTestId("thoughts-backdrop"));
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });

  describe("editing", () => {
    it.each([
      ["an emptied text and Enter", "{Control>}a{/Control}{Backspace}   {Enter}", undefined],
      [
        "a changed text and Enter",
        "{Control>}a{/Control}{Backspace}  Stretch after runs  {Enter}",
        "Stretch after runs",
      ],
      ["Escape", " more{Escape}", undefined],
    ])("with %s ends editing and saves only a non-empty text", async (_label, keys, saved) => {
      const user = userEvent.setup();
      const { props } = renderPanel();
      await user.click(within(card("Stretch before runs")).getByRole("button", { name: /^Edit thought/ }));
      const editor = screen.getByRole("textbox", { name: "Edit thought" });
      expect(editor).toHaveFocus();
      await user.keyboard(keys);
      expect(screen.queryByRole("textbox", { name: "Edit thought" })).not.toBeInTheDocument();
      if (saved === undefined) expect(props.onEdit).not.toHaveBeenCalled();
      else expect(props.onEdit).toHaveBeenCalledExactlyOnceWith("t1", saved);
    });

    it("adds a line break on Shift+Enter, and saves once from the check button", async () => {
      const user = userEvent.setup();
      const { props } = renderPanel();
      await user.click(within(card("Stretch before runs")).getByRole("button", { name: /^Edit thought/ }));
      await user.keyboard("{Shift>}{Enter}{/Shift}daily");
      expect(screen.getByRole("textbox", { name: "Edit thought" })).toHaveValue("Stretch before runs\ndaily");
      expect(props.onEdit).not.toHaveBeenCalled();
      await user.click(screen.getByRole("button", { name: "Save thought" }));
      expect(props.onEdit).toHaveBeenCalledExactlyOnceWith("t1", "Stretch before runs\ndaily");
    });

    it.each([
      ["a refused write", () => storeRefuses("quota")],
      [
        "a refused write answered later",
        () => new Promise<StoreResult>((settle) => setTimeout(() => void storeRefuses().then(settle), 20)),
      ],
    ])(
      "keeps the editor and its text after %s, and closes it once a later save is stored",
      async (_label, refuse) => {
        const user = userEvent.setup();
        const onEdit = vi.fn(refuse);
        renderPanel({ onEdit: onEdit as unknown as ThoughtsPanelProps["onEdit"] });
        await user.click(within(card("Stretch before runs")).getByRole("button", { name: /^Edit thought/ }));
        await user.keyboard(" daily{Enter}");
        await act(() => new Promise((wake) => setTimeout(wake, 50)));
        expect(onEdit).toHaveBeenCalledExactlyOnceWith("t1", "Stretch before runs daily");
        expect(screen.getByRole("textbox", { name: "Edit thought" })).toHaveValue(
          "Stretch before runs daily",
        );

        onEdit.mockImplementation(storeAccepts);
        await user.keyboard("{Enter}");
        await waitFor(() =>
          expect(screen.queryByRole("textbox", { name: "Edit thought" })).not.toBeInTheDocument(),
        );
        expect(onEdit).toHaveBeenCalledTimes(2);
      },
    );

    it("saves when the text area loses the focus", async () => {
      const user = userEvent.setup();
      const { props } = renderPanel();
      await user.click(within(card("Stretch before runs")).getByRole("button", { name: /^Edit thought/ }));
      await user.keyboard("!");
      await user.click(screen.getByRole("heading", { name: "Thoughts" }));
      expect(props.onEdit).toHaveBeenCalledExactlyOnceWith("t1", "Stretch before runs!");
    });
  });

  describe("links", () => {
    it("shows the linked objective's chip and offers Remove link and every objective", async () => {
      const user = userEvent.setup();
      const { props } = renderPanel();
      const linkedCard = card("Stretch before runs");
      await user.click(
        within(linkedCard).getByRole("button", { name: "Linked objective: Run a half marathon" }),
      );
      const menu = within(linkedCard).getByRole("menu");
      expect(
        within(menu)
          .getAllByRole("menuitem")
          .map((item) => item.textContent),
      ).toEqual(["Remove link", "Run a half marathon", "Ship the beta"]);
      await user.click(within(menu).getByRole("menuitem", { name: "Remove link" }));
      expect(props.onLink).toHaveBeenCalledExactlyOnceWith("t1", undefined);
      expect(within(linkedCard).queryByRole("menu")).not.toBeInTheDocument();
    });

    it("treats a link to a removed objective as no link", async () => {
      const user = userEvent.setup();
      const { props } = renderPanel();
      await user.click(groupHeader("This month"));
      const staleCard = card("Old idea");
      expect(within(staleCard).queryByRole("button", { name: /^Linked objective/ })).not.toBeInTheDocument();
      await user.click(within(staleCard).getByRole("button", { name: /^Link to objective/ }));
      const menu = within(staleCard).getByRole("menu");
      expect(within(menu).queryByRole("menuitem", { name: "Remove link" })).not.toBeInTheDocument();
      await user.click(within(menu).getByRole("menuitem", { name: "Ship the beta" }));
      expect(props.onLink).toHaveBeenCalledExactlyOnceWith("t3", "o2");
    });

    it("says No objectives yet. when there are none, and opening the menu abandons an edit", async () => {
      const user = userEvent.setup();
      const { props } = renderPanel({ objectives: [] });
      const target = card("Stretch before runs");
      await user.click(within(target).getByRole("button", { name: /^Edit thought/ }));
      await user.keyboard(" changed");
      await user.click(within(target).getByRole("button", { name: /^Link to objective/ }));
      expect(screen.queryByRole("textbox", { name: "Edit thought" })).not.toBeInTheDocument();
      expect(props.onEdit).not.toHaveBeenCalled();
      expect(within(target).getByText("No objectives yet.")).toBeInTheDocument();
    });
  });

  it("deletes at once and shows each thought's age", async () => {
    const user = userEvent.setup();
    const { props } = renderPanel();
    const target = card("Stretch before runs");
    expect(within(target).getByText("6h ago")).toBeInTheDocument();
    await user.click(within(target).getByRole("button", { name: /^Delete thought/ }));
    expect(props.onDelete).toHaveBeenCalledExactlyOnceWith("t1");
  });
});

describe("ThoughtCapture", () => {
  it("saves a linked thought on Enter and clears both the text and the chosen objective", async () => {
    const user = userEvent.setup();
    const onSave = vi.fn(storeAccepts);
    render(<ThoughtCapture objectives={objectives} onSave={onSave} />);
    await user.click(screen.getByRole("button", { name: "link objective" }));
    await user.click(screen.getByRole("menuitem", { name: "Ship the beta" }));
    const field = screen.getByRole("textbox", { name: "New thought" });
    expect(field).toHaveAttribute("placeholder", "What's on your mind?");
    await user.type(field, "  Book the demo room  ");
    expect(screen.getByText("Enter to save")).toBeInTheDocument();
    await user.keyboard("{Enter}");
    expect(onSave).toHaveBeenCalledExactlyOnceWith({ body: "Book the demo room", linkedObjectiveId: "o2" });
    expect(field).toHaveValue("");
    expect(field).toHaveFocus();
    expect(screen.getByRole("button", { name: "link objective" })).toBeInTheDocument();
  });

  it("empties the field as it takes a thought, and puts text and link back before later keys when refused", async () => {
    const user = userEvent.setup();
    const held = heldStore();
    const onSave = vi.fn(held.save);
    render(<ThoughtCapture objectives={objectives} onSave={onSave} />);
    await user.click(screen.getByRole("button", { name: "link objective" }));
    await user.click(screen.getByRole("menuitem", { name: "Ship the beta" }));
    const field = screen.getByRole("textbox", { name: "New thought" });
    await user.type(field, "Book the demo room{Enter}");
    expect(field).toHaveValue("");
    await user.type(field, "and snacks");
    held.answer(false);
    await waitFor(() => expect(field).toHaveValue("Book the demo room and snacks"));
    expect(screen.getByText("Ship the beta")).toBeInTheDocument();
  });

  it("ignores blank text and an Enter that ends a composition, and Escape clears only the text", async () => {
    const user = userEvent.setup();
    const onSave = vi.fn(storeAccepts);
    render(<ThoughtCapture objectives={objectives} onSave={onSave} />);
    await user.click(screen.getByRole("button", { name: "link objective" }));
    await user.click(screen.getByRole("menuitem", { name: "Run a half marathon" }));
    const field = screen.getByRole("textbox", { name: "New thought" });
    await user.type(field, "   {Enter}");
    expect(onSave).not.toHaveBeenCalled();
    await user.type(field, "かんじ");
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    expect(onSave).not.toHaveBeenCalled();
    expect(field).toHaveValue("   かんじ");
    await user.type(field, "draft{Escape}");
    expect(field).toHaveValue("");
    expect(field).not.toHaveFocus();
    expect(screen.getByText("Run a half marathon")).toBeInTheDocument();
    await user.type(field, "Hill repeats{Enter}");
    expect(onSave).toHaveBeenCalledExactlyOnceWith({ body: "Hill repeats", linkedObjectiveId: "o1" });
  });

  it("closes the objective menu on a press outside it or on Escape", async () => {
    const user = userEvent.setup();
    render(
      <div>
        <p>Elsewhere</p>
        <ThoughtCapture objectives={objectives} onSave={vi.fn(storeAccepts)} />
      </div>,
    );
    const toggle = screen.getByRole("button", { name: "link objective" });
    await user.click(toggle);
    await user.click(screen.getByText("Elsewhere"));
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    await user.click(toggle);
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    expect(toggle).toHaveAttribute("aria-expanded", "false");
  });

  it("cuts a long objective title to 28 characters and hides the link button without objectives", async () => {
    const user = userEvent.setup();
    const title = "Learn to play the cello well"; // 28 characters
    const long = `${title}!!`; // 30 characters
    const { rerender } = render(
      <ThoughtCapture objectives={[{ id: "x", title: long, type: "okr" }]} onSave={vi.fn(storeAccepts)} />,
    );
    await user.click(screen.getByRole("button", { name: "link objective" }));
    await user.click(screen.getByRole("menuitem", { name: long }));
    expect(screen.getByText(`${title}…`)).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Remove objective link" }));
    expect(screen.getByRole("button", { name: "link objective" })).toBeInTheDocument();

    rerender(<ThoughtCapture objectives={[]} onSave={vi.fn(storeAccepts)} />);
    expect(screen.queryByRole("button", { name: "link objective" })).not.toBeInTheDocument();
  });
});
