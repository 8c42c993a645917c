import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { expect, it, vi } from "vitest";
import { defaultState } from "../core/state";
import { storedDocument } from "../tests/fixtures/storedDocument";
import type { AppFrameProps } from "../ui/frame/AppFrame";
import { LocalRoot } from "./LocalRoot";

// A frame that issues two changes within one click, the way quick capture saves and then closes.
vi.mock("../ui/frame/AppFrame", () => ({
  AppFrame: ({ state, onUpdate }: AppFrameProps) => (
    <div>
      <output aria-label="count">{String(state.tasks.length)}</output>
      <button
        onClick={() => {
          for (const title of ["First", "Second"]) {
            onUpdate((doc) => ({
              ...doc,
              tasks: [
                ...doc.tasks,
                { id: title, title, status: "todo", done: false, createdAt: "2025-03-05T09:00:00.000Z" },
              ],
            }));
          }
        }}
      >
        Add two
      </button>
    </div>
  ),
}));

it("applies changes issued together each to the result of the one before, and stores both", async () => {
  const user = userEvent.setup();
  localStorage.setItem("tavroa_state", JSON.stringify({ ...defaultState, onboarding: { name: "Ada" } }));
  render(
    <StrictMode>
      <LocalRoot />
    </StrictMode>,
  );
  await user.click(await screen.findByRole("button", { name: "Add two" }));
  await waitFor(() => expect(screen.getByRole("status", { name: "count" })).toHaveTextContent("2"));
  const doc = await storedDocument();
  expect(doc?.tasks.map((task) => task.title)).toEqual(["First", "Second"]);
});
