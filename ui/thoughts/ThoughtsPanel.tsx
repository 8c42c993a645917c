import type { NewThought, Objective, Thought } from "../../core/types";

export type ThoughtsPanelProps = {
  open: boolean;
  onClose: () => void;
  thoughts: Thought[];
  objectives: Objective[];
  onAdd: (thought: NewThought) => void;
  onDelete: (thoughtId: string) => void;
  onEdit: (thoughtId: string, body: string) => void;
  /** Links the thought to an objective, or unlinks it when no id is given. */
  onLink: (thoughtId: string, objectiveId: string | undefined) => void;
};

// Placeholder until the Thoughts panel lands.
export function ThoughtsPanel(_props: ThoughtsPanelProps) {
  return null;
}
