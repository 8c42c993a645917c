import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { MotionGlobalConfig } from "motion/react";
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { nextLeavingRows, withLeavingRows, type LeavingRow } from "./leavingRows";

/**
 * The element that scrolls a view's lists; long lists draw only the rows near its viewport. It is
 * handed down as state (set from a callback ref), not as a ref object: a child's layout effects run
 * before its parent's ref is attached, so a ref read there would still be empty.
 */
export const ScrollContainerContext = createContext<HTMLElement | null>(null);

/**
 * Lists longer than this are virtualised; shorter ones are drawn whole and animated. Kept low so
 * that a view of many sections, each just under the limit, still draws few cards at once.
 */
export const VIRTUALISE_ABOVE = 16;

/** Set by a row of a virtual list: whether the row must stay drawn wherever the view scrolls. */
const KeepRowContext = createContext<((keep: boolean) => void) | null>(null);

/**
 * Keeps the calling row of a virtual list drawn while `keep` holds, so input that lives only in
 * its state (a card in edit mode) is not dropped when the row scrolls out of range. Outside a
 * virtual list it does nothing.
 */
export function useKeepRowDrawn(keep: boolean): void {
  const setKeep = useContext(KeepRowContext);
  useEffect(() => {
    if (!setKeep || !keep) return;
    setKeep(true);
    return () => setKeep(false);
  }, [setKeep, keep]);
}

function KeptRowScope({
  rowKey,
  keepRow,
  children,
}: {
  rowKey: string;
  keepRow: (key: string, keep: boolean) => void;
  children: ReactNode;
}) {
  const setKeep = useCallback((keep: boolean) => keepRow(rowKey, keep), [keepRow, rowKey]);
  return <KeepRowContext.Provider value={setKeep}>{children}</KeepRowContext.Provider>;
}

/** How long a row that left the list stays, fading out as a card of a short list does. */
export const ROW_EXIT_MS = 180;

/**
 * `items`, with rows that just left kept in place for ROW_EXIT_MS (none while animations are
 * off), and the keys of those rows.
 */
function useLeavingRows<T>(items: readonly T[], getKey: (item: T) => string) {
  const [seen, setSeen] = useState(items);
  const [leaving, setLeaving] = useState<LeavingRow<T>[]>([]);
  let current = leaving;
  if (seen !== items) {
    current = MotionGlobalConfig.skipAnimations ? [] : nextLeavingRows(leaving, seen, items, getKey);
    setSeen(items);
    setLeaving(current);
  }
  useEffect(() => {
    if (leaving.length === 0) return;
    const timer = setTimeout(() => setLeaving([]), ROW_EXIT_MS);
    return () => clearTimeout(timer);
  }, [leaving]);
  const shown = useMemo(() => withLeavingRows(items, current), [items, current]);
  const leavingKeys = useMemo(() => new Set(current.map((row) => row.key)), [current]);
  return { shown, leavingKeys };
}

/** How far outside the viewport, in pixels, a list still counts as near. */
const NEAR_MARGIN = 400;

type VirtualListProps<T> = {
  items: readonly T[];
  getKey: (item: T) => string;
  renderItem: (item: T) => ReactNode;
  /** Expected row height in pixels, gap included; rows are measured once drawn. */
  estimateSize: number;
  gap?: number;
  className?: string;
};

/**
 * A list drawn only around the visible part of the view's scroll container. The list's offset
 * inside the scrolled content is measured so that several lists can share one container.
 */
export function VirtualList<T>({
  items: listed,
  getKey,
  renderItem,
  estimateSize,
  gap = 0,
  className,
}: VirtualListProps<T>) {
  const scroller = useContext(ScrollContainerContext);
  // A row that leaves (a task completed out of Today) fades out where it was before the rows
  // below close up, as in a short list.
  const { shown: items, leavingKeys } = useLeavingRows(listed, getKey);
  const listRef = useRef<HTMLDivElement>(null);
  const [offset, setOffset] = useState(0);
  // Whether the list is within reach of the viewport. A list further away draws no rows at all
  // (the virtualiser alone would still draw its first few); it starts false and is settled in a
  // layout effect, before the first paint.
  const [near, setNear] = useState(typeof IntersectionObserver === "undefined");

  const measureOffset = () => {
    const list = listRef.current;
    if (!list || !scroller) return;
    const listBox = list.getBoundingClientRect();
    const viewBox = scroller.getBoundingClientRect();
    // A list away from the viewport draws no rows, so its offset is only settled once it comes
    // near: content changing above (a task leaving a section) then does not make every list
    // further down lay out all its rows again.
    if (listBox.bottom <= viewBox.top - NEAR_MARGIN || listBox.top >= viewBox.bottom + NEAR_MARGIN) return;
    const next = listBox.top - viewBox.top + scroller.scrollTop;
    setOffset((previous) => (Math.abs(previous - next) < 0.5 ? previous : next));
    setNear(true);
  };

  // Content above the list can change on any render of the view.
  useLayoutEffect(measureOffset);

  useLayoutEffect(() => {
    if (!scroller || typeof ResizeObserver === "undefined") return;
    // Sections above growing or shrinking (editors, collapse animations) move the list.
    const observer = new ResizeObserver(() => measureOffset());
    observer.observe(scroller.firstElementChild ?? scroller);
    return () => observer.disconnect();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scroller]);

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || !scroller || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(([entry]) => setNear(entry.isIntersecting), {
      root: scroller,
      rootMargin: `${NEAR_MARGIN}px 0px`,
    });
    observer.observe(list);
    return () => observer.disconnect();
  }, [scroller]);

  // Rows that asked to stay drawn (see useKeepRowDrawn), by key, drawn beside the visible range.
  const [kept, setKept] = useState<ReadonlySet<string>>(() => new Set());
  const keepRow = useCallback((key: string, keep: boolean) => {
    setKept((previous) => {
      if (previous.has(key) === keep) return previous;
      const next = new Set(previous);
      if (keep) next.add(key);
      else next.delete(key);
      return next;
    });
  }, []);
  const keptIndexes = useMemo(
    () => (kept.size === 0 ? [] : items.flatMap((item, index) => (kept.has(getKey(item)) ? [index] : []))),
    [kept, items, getKey],
  );
  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      if (keptIndexes.length === 0) return indexes;
      return [...new Set([...indexes, ...keptIndexes])].sort((a, b) => a - b);
    },
    [keptIndexes],
  );

  // The same function while the items stay: a new one makes the virtualiser lay out every row again.
  const getItemKey = useCallback((index: number) => getKey(items[index]), [getKey, items]);
  // eslint-disable-next-line react-hooks/incompatible-library -- rows are drawn from its live state
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller,
    estimateSize: () => estimateSize,
    getItemKey,
    overscan: 6,
    gap,
    scrollMargin: offset,
    rangeExtractor,
  });
  const rows = virtualizer.getVirtualItems();

  return (
    <div
      ref={listRef}
      role="list"
      className={className}
      style={{ position: "relative", height: virtualizer.getTotalSize() }}
    >
      {(near ? rows : rows.filter((row) => kept.has(row.key as string))).map((row) => (
        <div
          key={row.key}
          role="listitem"
          data-index={row.index}
          ref={virtualizer.measureElement}
          style={{
            position: "absolute",
            top: 0,
            left: 0,
            width: "100%",
            transform: `translateY(${row.start - offset}px)`,
            // A row's size and styles change nothing outside it: a changed card lays out alone.
            contain: "layout style",
          }}
        >
          <KeptRowScope rowKey={row.key as string} keepRow={keepRow}>
            {/* The same element whether or not the row is leaving, so the card is not drawn anew. */}
            <div
              {...(leavingKeys.has(row.key as string) && {
                "data-leaving": "",
                className: "animate-row-leave",
              })}
            >
              {renderItem(items[row.index])}
            </div>
          </KeptRowScope>
        </div>
      ))}
    </div>
  );
}
