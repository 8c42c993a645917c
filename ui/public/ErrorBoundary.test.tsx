import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorBoundary } from "./ErrorBoundary";

// A page part that throws on every render while `fault.broken` is set.
function makeFlakyPart(fault: { broken: boolean }) {
  return function FlakyPart() {
    const [clicks, setClicks] = useState(0);
    if (fault.broken) throw new Error("part failed");
    return (
      <button type="button" onClick={() => setClicks(clicks + 1)}>
        Clicked {clicks}
      </button>
    );
  };
}

describe("ErrorBoundary", () => {
  beforeEach(() => {
    // React reports caught render errors on the console; keep the test output readable.
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("renders its children untouched when nothing fails", () => {
    const Part = makeFlakyPart({ broken: false });
    render(
      <ErrorBoundary>
        <Part />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("button", { name: "Clicked 0" })).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "Something went wrong" })).not.toBeInTheDocument();
  });

  it("shows the error screen when a part throws, and Try again renders the part afresh", async () => {
    const user = userEvent.setup();
    const fault = { broken: true };
    const Part = makeFlakyPart(fault);
    render(
      <ErrorBoundary>
        <Part />
      </ErrorBoundary>,
    );

    expect(screen.getByRole("heading", { name: "Something went wrong" })).toBeInTheDocument();
    expect(
      screen.getByText("Give it another try — if it keeps happening, reloading the page usually helps."),
    ).toBeInTheDocument();
    expect(screen.getByText("Vantress")).toBeInTheDocument();

    fault.broken = false;
    await user.click(screen.getByRole("button", { name: "Try again" }));
    const recovered = screen.getByRole("button", { name: "Clicked 0" });
    await user.click(recovered);
    expect(screen.getByRole("button", { name: "Clicked 1" })).toBeInTheDocument();
  });

  it("shows the error screen again when the retried part still fails", async () => {
    const user = userEvent.setup();
    const Part = makeFlakyPart({ broken: true });
    render(
      <ErrorBoundary>
        <Part />
      </ErrorBoundary>,
    );
    await user.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByRole("heading", { name: "Something went wrong" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Try again" })).toBeInTheDocument();
  });

  it("keeps the rest of the page when only a wrapped part fails", () => {
    const Part = makeFlakyPart({ broken: true });
    render(
      <div>
        <h1>Page title</h1>
        <ErrorBoundary>
          <Part />
        </ErrorBoundary>
      </div>,
    );
    expect(screen.getByRole("heading", { name: "Page title" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Try again" })).toBeInTheDocument();
  });
});
