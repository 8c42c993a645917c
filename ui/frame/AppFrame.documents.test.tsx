import { NO_KEPT_DATA } from "../../tests/fixtures/keptData";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import fc from "fast-check";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import { normalizeState } from "../../core/normalize";
import type { AppState } from "../../core/types";
import { AppFrame, preloadViews } from "./AppFrame";
import { storeAccepts } from "../../tests/fixtures/storeAnswers";

// Stored documents as a hand edit, an older version or a partial write may leave them: the
// record keys the views read, each holding any JSON value or a plausible one.
const anyValue = fc.jsonValue({ maxDepth: 2 });
const plausible = fc.constantFrom(
  "",
  "2025-03-05",
  "2025-03-02",
  "2025-03-05T09:00:00.000Z",
  "someday",
  "week",
  "done",
  "in-progress",
  "high",
  "okr",
  "project",
  "habit",
  "weekly",
  "custom",
  "#tag",
  "t1",
  "o1",
);
const field = fc.oneof(anyValue, plausible, fc.array(fc.oneof(plausible, anyValue), { maxLength: 3 }));
const record = fc.dictionary(
  fc.constantFrom(
    "id",
    "title",
    "body",
    "status",
    "done",
    "urgency",
    "importance",
    "priority",
    "scheduledFor",
    "linkedObjectiveId",
    "subTasks",
    "notes",
    "tags",
    "energy",
    "createdAt",
    "type",
    "keyResults",
    "milestones",
    "habit",
    "startDate",
    "endDate",
    "period",
    "weekStart",
    "weekNumber",
    "theme",
    "intentions",
    "review",
    "fridayReview",
    "text",
    "target",
    "date",
    "frequency",
    "timesPerWeek",
    "definition",
  ),
  fc.oneof(field, fc.array(fc.dictionary(fc.constantFrom("id", "title", "text", "done", "date"), field))),
);
const list = fc.oneof(fc.array(record, { maxLength: 4 }), anyValue);
const storedDocument = fc.record(
  {
    onboarding: fc.oneof(anyValue, fc.record({ name: field, pace: field })),
    tasks: list,
    vantresses: list,
    vantress: record,
    objectives: list,
    thoughts: list,
    taskFormStyle: field,
    deepWorkEnabled: anyValue,
    kanbanEnabled: anyValue,
  },
  { requiredKeys: [] },
);

const VIEWS = ["Home", "Tasks", "Weekly Chart", "Objectives", "Calendar", "Settings"];

beforeEach(() => setClock(new Date(2025, 2, 5, 9, 30)));
afterEach(() => {
  resetClock();
  vi.restoreAllMocks();
});

describe("any stored document", () => {
  // Every view is drawn synchronously below, so their code is loaded first.
  beforeAll(preloadViews);

  it("draws every view and the Thoughts panel from its normalized form without failing", () => {
    // React reports a failed render on the console as well; the assertion below is what counts.
    vi.spyOn(console, "error").mockImplementation(() => {});
    fc.assert(
      fc.property(storedDocument, (stored) => {
        const normalized = normalizeState(stored);
        const doc: AppState = {
          ...normalized,
          // Every view offered, whatever pace was stored.
          onboarding: { ...(normalized.onboarding ?? { name: "Ada" }), pace: "full" },
          thoughtsEnabled: true,
          tutorialSeen: true,
        };
        const view = render(
          <AppFrame
            state={doc}
            onUpdate={storeAccepts}
            onReset={() => {}}
            onReplace={async () => ({ ok: true as const })}
            kept={NO_KEPT_DATA}
            syncEnabled={false}
          />,
        );
        try {
          const sidebar = screen.getByRole("complementary", { name: "Sidebar" });
          for (const name of VIEWS) {
            act(() => fireEvent.click(within(sidebar).getByRole("button", { name })));
            expect(screen.getByRole("main")).not.toBeEmptyDOMElement();
          }
          act(() => fireEvent.click(within(sidebar).getByRole("button", { name: "Thoughts" })));
          expect(screen.getByRole("dialog", { name: "Thoughts" })).toBeInTheDocument();
        } finally {
          view.unmount();
        }
      }),
      { numRuns: 10 },
    );
  }, 120_000);
});
