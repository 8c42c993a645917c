import { useEffect, type RefObject } from "react";
import { tabbable } from "../common/dialogFocus";

// An entry of a drawn list, or a row of a virtual list (whose rows are drawn in order).
const LIST_ENTRY = 'li, [role="listitem"]';

type FocusPlace = {
  element: HTMLElement;
  /** The list item that held the focus, its list and its place in it, when it was in a list. */
  item?: { list: Element; index: number };
  /** The sections around it, innermost first. */
  sections: Element[];
};

function placeOf(element: HTMLElement): FocusPlace {
  const sections: Element[] = [];
  for (
    let section = element.closest("section");
    section;
    section = section.parentElement?.closest("section") ?? null
  )
    sections.push(section);
  const item = element.closest(LIST_ENTRY);
  const list = item?.parentElement;
  if (!item || !list) return { element, sections };
  return { element, sections, item: { list, index: [...list.children].indexOf(item) } };
}

/** The first control of the list entry now at `index`, or of the last entry. */
function itemControl(list: Element, index: number): HTMLElement | undefined {
  const items = [...list.children].filter((child) => child.matches(LIST_ENTRY));
  for (const item of [...items.slice(index), ...items.slice(0, index).reverse()]) {
    const control = tabbable(item)[0];
    if (control) return control;
  }
  return undefined;
}

/** The add button of the innermost section still on the page that has one. */
function sectionAddButton(sections: Element[]): HTMLElement | undefined {
  for (const section of sections) {
    if (!section.isConnected) continue;
    const add = section.querySelector<HTMLElement>("[data-add-button]");
    if (add) return add;
  }
  return undefined;
}

/**
 * Keeps the focus from falling to the page body when the control holding it leaves the page: a
 * completed task leaving its list, an edited task moving to another section. The focus goes to the
 * entry that took the old one's place in the list, else to the section's add button, else to
 * `fallback` (the view's main region).
 */
export function useFocusRecovery(fallback: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const root = fallback.current;
    if (!root) return;
    let last: FocusPlace | undefined;
    const onFocusIn = (event: FocusEvent) => {
      if (event.target instanceof HTMLElement && event.target !== root) last = placeOf(event.target);
    };
    const observer = new MutationObserver(() => {
      const active = document.activeElement;
      if (!last || last.element.isConnected || (active !== null && active !== document.body)) return;
      const place = last;
      last = undefined;
      const listTarget =
        place.item && place.item.list.isConnected
          ? itemControl(place.item.list, place.item.index)
          : undefined;
      const target = listTarget ?? sectionAddButton(place.sections) ?? root;
      target.focus();
    });
    root.addEventListener("focusin", onFocusIn);
    observer.observe(root, { childList: true, subtree: true });
    return () => {
      root.removeEventListener("focusin", onFocusIn);
      observer.disconnect();
    };
  }, [fallback]);
}
