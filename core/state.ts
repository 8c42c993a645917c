// The default document, record identifiers and timestamps.
import { now } from "./clock";
import type { AppState, Timestamp } from "./types";

/** A fresh default document (its lists are new arrays the caller may own). */
export function makeDefaultState(): AppState {
  // Key order is the order in which the document is written.
  return {
    onboarding: null,
    tasks: [],
    vantresses: [],
    objectives: [],
    thoughts: [],
    thoughtsEnabled: false,
    deepWorkEnabled: false,
    taskFormStyle: "compact",
    gtdEnabled: true,
    eisenhowerEnabled: true,
    kanbanEnabled: true,
    quotesEnabled: true,
    tutorialSeen: false,
  };
}

/**
 * The document with every default: no name yet, empty lists, the frameworks on. Frozen, lists
 * included, so that a caller that mutates it instead of copying fails at once rather than
 * changing every later default.
 */
export const defaultState: AppState = deepFreeze(makeDefaultState());

function deepFreeze<T extends object>(value: T): T {
  for (const inner of Object.values(value)) {
    if (inner !== null && typeof inner === "object") deepFreeze(inner);
  }
  return Object.freeze(value);
}

/**
 * A new record id: a random fraction in base 36 without its leading "0.", typically ten or
 * eleven characters. Ids are opaque and only compared for equality.
 */
export function newRecordId(random: () => number = Math.random): string {
  let id = random().toString(36).slice(2);
  // A draw of exactly 0 would give an empty id; draw again from the platform source.
  while (id.length === 0) id = Math.random().toString(36).slice(2);
  return id;
}

/** The moment as a 24-character UTC timestamp, for example 2025-03-04T09:15:02.318Z. */
export function toTimestamp(date: Date): Timestamp {
  return date.toISOString();
}

export function nowTimestamp(): Timestamp {
  return toTimestamp(now());
}
