import { DatePhraseHint } from "../common/DatePhraseHint";
import { EnterToSaveHint } from "../common/EnterToSaveHint";
import { useDatePhrase } from "../common/useDatePhrase";
import { useState, type KeyboardEvent } from "react";
import type { NewTask } from "../../core/types";
import { extractTags } from "../tasks/schedule";
import { takeAndSave, textAfterRefusal, type SaveOutcome } from "../common/saveOutcome";

export type InlineTaskCaptureProps = {
  /** The field is cleared as the task is taken; a refused save puts the text back. */
  onSave: (task: NewTask) => SaveOutcome;
  placeholder?: string;
};

/**
 * One line that adds a task on Enter and keeps the focus for the next one: undated, unless the
 * title ends in a date phrase the user did not keep as text.
 */
export function InlineTaskCapture({
  onSave,
  placeholder = "Capture a thought, task, or idea...",
}: InlineTaskCaptureProps) {
  const [text, setText] = useState("");
  const trimmed = text.trim();
  const datePhrase = useDatePhrase(trimmed);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    // An Enter that ends an input-method composition only confirms the typed text.
    if (event.key === "Enter" && event.nativeEvent.isComposing) return;
    if (event.key === "Enter") {
      event.preventDefault();
      if (!trimmed) return;
      const outcome = onSave(
        datePhrase.apply({
          title: trimmed,
          status: "todo",
          done: false,
          urgency: "low",
          importance: "low",
          tags: extractTags(trimmed),
        }),
      );
      // Cleared now rather than when the store answers, so keys typed straight after Enter stay.
      takeAndSave(
        outcome,
        () => setText(""),
        () => setText((typedSince) => textAfterRefusal(text, typedSince)),
      );
    } else if (datePhrase.keepOnEscape(event)) {
      return;
    } else if (event.key === "Escape") {
      setText("");
      event.currentTarget.blur();
    }
  };

  return (
    <div className="group/capture flex items-center gap-2.5 rounded-control border border-border bg-background/60 px-3 py-2 transition-colors focus-within:border-primary">
      <span
        aria-hidden="true"
        className="size-1.5 shrink-0 rounded-full bg-muted-foreground/40 transition-colors group-focus-within/capture:bg-primary"
      />
      <input
        type="text"
        value={text}
        placeholder={placeholder}
        aria-label="Capture to Inbox"
        data-add-button=""
        onChange={(event) => setText(event.target.value)}
        onKeyDown={onKeyDown}
        className="min-w-0 flex-1 bg-transparent text-sm text-foreground outline-none placeholder:text-muted-foreground/80"
      />
      <DatePhraseHint text={trimmed} phrase={datePhrase.phrase} onKeep={datePhrase.keepAsText} />
      <EnterToSaveHint shown={Boolean(trimmed)} />
    </div>
  );
}
