import { CalendarClock } from "lucide-react";
import type { DatePhrase } from "../../core/dateWords";

export type DatePhraseHintProps = {
  /** The field's text, to show the words the phrase was read from. */
  text: string;
  phrase: DatePhrase | undefined;
  onKeep: () => void;
};

/**
 * The phrase a capture field will take, highlighted, with the date it means ("tomorrow → Fri 18
 * Dec"). Pressing it keeps the words as text, as Escape in the field does.
 */
export function DatePhraseHint({ text, phrase, onKeep }: DatePhraseHintProps) {
  const words = phrase ? text.slice(phrase.start, phrase.end).trim() : "";
  return (
    <span aria-live="polite" className="contents">
      {phrase && (
        <button
          type="button"
          onClick={onKeep}
          // The field keeps the focus, so typing goes on.
          onMouseDown={(event) => event.preventDefault()}
          aria-label={`Keep “${words}” as text, not ${phrase.label}`}
          title="Keep these words as text (Esc)"
          className="inline-flex max-w-[60%] shrink-0 items-center gap-1 truncate rounded-full bg-primary/10 px-2 py-0.5 text-[11px] text-primary hover:bg-primary/20 focus-visible:outline-2 focus-visible:outline-ring"
        >
          <CalendarClock aria-hidden="true" className="size-3 shrink-0" />
          <mark className="truncate rounded-sm bg-primary/15 px-0.5 text-primary">{words}</mark>
          <span className="truncate">→ {phrase.label}</span>
        </button>
      )}
    </span>
  );
}
