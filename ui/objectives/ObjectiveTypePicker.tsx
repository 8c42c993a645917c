import { useId } from "react";
import type { ObjectiveType } from "../../core/types";
import { objectiveTypeInfo, objectiveTypes } from "./objectiveRules";

export type ObjectiveTypePickerProps = {
  value: ObjectiveType;
  onChange: (type: ObjectiveType) => void;
};

/** Three equal buttons, one per objective type; the selected one is outlined in the primary colour. */
export function ObjectiveTypePicker({ value, onChange }: ObjectiveTypePickerProps) {
  const labelId = useId();
  return (
    <div>
      <div id={labelId} className="mb-1 text-xs text-muted-foreground">
        Type
      </div>
      <div role="group" aria-labelledby={labelId} className="grid grid-cols-3 gap-2">
        {objectiveTypes.map((type) => {
          const info = objectiveTypeInfo(type);
          const selected = type === value;
          return (
            <button
              key={type}
              type="button"
              aria-pressed={selected}
              onClick={() => onChange(type)}
              className={`rounded-control border px-3 py-2 text-left transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${
                selected ? "border-primary bg-primary/10" : "border-border hover:bg-muted"
              }`}
            >
              <span className="flex items-center gap-1.5">
                <span
                  aria-hidden="true"
                  className="inline-block size-2 shrink-0 rounded-full"
                  style={{ backgroundColor: info.colours.dot }}
                />
                <span className="text-sm font-semibold">{info.label}</span>
              </span>
              <span className="mt-0.5 block text-xs text-muted-foreground">{info.description}</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}
