import type { NewTask, Objective } from "../../core/types";

export type QuickCaptureProps = {
  open: boolean;
  onClose: () => void;
  gtdEnabled: boolean;
  objectives: Objective[];
  onSave: (task: NewTask) => void;
};

// Placeholder until quick capture lands.
export function QuickCapture(_props: QuickCaptureProps) {
  return null;
}
