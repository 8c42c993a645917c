import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { createLiveTodayKey, type LiveTodayKey } from "./schedule";
import { useLiveTodayKey } from "./useLiveTodayKey";

function Today({ source }: { source: LiveTodayKey }) {
  return <p>{useLiveTodayKey(source)}</p>;
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2025, 2, 5, 23, 59) });
});
afterEach(() => {
  vi.useRealTimers();
});

it("re-renders at midnight and on window focus, and lets go of its timer when unmounted", () => {
  const source = createLiveTodayKey(() => window);
  const { unmount } = render(<Today source={source} />);
  expect(screen.getByText("2025-03-05")).toBeInTheDocument();

  act(() => {
    vi.advanceTimersByTime(60_000);
  });
  expect(screen.getByText("2025-03-06")).toBeInTheDocument();

  vi.setSystemTime(new Date(2025, 2, 9, 8));
  act(() => {
    fireEvent.focus(window);
  });
  expect(screen.getByText("2025-03-09")).toBeInTheDocument();

  unmount();
  expect(vi.getTimerCount()).toBe(0);
});
