import { useMemo, useState, type KeyboardEvent } from "react";
import { findDatePhrase, type DatePhrase } from "../../core/dateWords";
import type { NewTask } from "../../core/types";
import { extractTags } from "../tasks/schedule";

export type DatePhraseState = {
  /** The phrase the field offers to take, unless the user chose to keep it as text. */
  phrase: DatePhrase | undefined;
  /** Keeps the phrase's words in the title; it is not offered again while it stays where it is. */
  keepAsText: () => void;
  /** Escape keeps an offered phrase as text (and is used up); false when nothing was offered. */
  keepOnEscape: (event: KeyboardEvent) => boolean;
  /** The fields to save: the phrase's date (and repeat rule) taken and its words removed from the title. */
  apply: <T extends NewTask>(fields: T) => T;
};

/** A capture field's date phrase: what the typed title offers, and the user's choice to keep the words. */
export function useDatePhrase(text: string): DatePhraseState {
  const found = useMemo(() => findDatePhrase(text), [text]);
  const [kept, setKept] = useState<string | undefined>();
  const key = found && `${found.start}:${text.slice(found.start, found.end).toLowerCase()}`;
  const phrase = found && key !== kept ? found : undefined;
  const keepAsText = () => setKept(key);
  return {
    phrase,
    keepAsText,
    keepOnEscape: (event) => {
      if (event.key !== "Escape" || !phrase) return false;
      // The field's own Escape (clearing it, closing the capture) waits for the next press.
      event.preventDefault();
      event.stopPropagation();
      keepAsText();
      return true;
    },
    apply: <T extends NewTask>(fields: T): T => {
      if (!phrase) return fields;
      const taken: T = { ...fields, title: phrase.title, scheduledFor: phrase.scheduledFor };
      if (phrase.repeat) taken.repeat = phrase.repeat;
      if (fields.tags !== undefined) taken.tags = extractTags(phrase.title);
      return taken;
    },
  };
}
