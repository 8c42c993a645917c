import type { RefObject } from "react";
import { toDateKey } from "../../core/calendar";
import { now } from "../../core/clock";
import type { AppState, ViewId } from "../../core/types";
import { homeLists } from "../home/homeRules";
import type { SearchHit } from "../search/searchRules";

/** The view that lists a task: Home for the overdue, Inbox, today's and tomorrow's; Tasks otherwise. */
export function viewOfTask(state: AppState, taskId: string): ViewId {
  const lists = homeLists(state.tasks, [], toDateKey(now()));
  const onHome = [lists.overdue, lists.inbox, lists.openToday, lists.tomorrow].some((list) =>
    list.some((task) => task.id === taskId),
  );
  return onHome ? "home" : "tasks";
}

const MAX_FRAMES = 180;

function findRecord(main: HTMLElement, hit: SearchHit): HTMLElement | undefined {
  if (hit.kind === "task")
    return main.querySelector<HTMLElement>(`[data-task-id="${CSS.escape(hit.id)}"]`) ?? undefined;
  return [...main.querySelectorAll<HTMLElement>("article[aria-label]")].find(
    (card) => card.getAttribute("aria-label") === hit.title,
  );
}

/** Unfolds the found card (a task's editor, an objective's body) and puts the focus in it. */
function expand(card: HTMLElement, hit: SearchHit): void {
  card.scrollIntoView({ block: "center" });
  const toggle =
    hit.kind === "task"
      ? card.querySelector<HTMLButtonElement>('button[aria-expanded][aria-label^="Expand "]')
      : card.querySelector<HTMLButtonElement>("h2 button[aria-expanded]");
  if (toggle?.getAttribute("aria-expanded") === "false") toggle.click();
  (toggle ?? card.querySelector<HTMLElement>("button"))?.focus();
}

/**
 * Shows the record of `hit` in the main area once its view has drawn it: opens a folded Done
 * section and scrolls a long list on until the record's card is drawn, then unfolds it.
 */
export function revealRecord(mainRef: RefObject<HTMLElement | null>, hit: SearchHit): void {
  let frames = 0;
  const attempt = () => {
    frames += 1;
    const main = mainRef.current;
    if (!main) return;
    const card = findRecord(main, hit);
    if (card) {
      expand(card, hit);
      return;
    }
    if (frames > 2) {
      main
        .querySelector<HTMLButtonElement>('section[aria-label="Done"] h2 button[aria-expanded="false"]')
        ?.click();
      // Long lists draw only the cards in sight: move on through them.
      const scroller = main.querySelector<HTMLElement>('[data-testid="tasks-scroll"]') ?? main;
      if (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight) {
        scroller.scrollTop += Math.max(scroller.clientHeight - 40, 100);
      }
    }
    if (frames < MAX_FRAMES) requestAnimationFrame(attempt);
  };
  requestAnimationFrame(attempt);
}
