import { memo } from "react";
import { splitTitle } from "./schedule";

export type TaskTitleProps = {
  title: string;
  className?: string;
};

/** A task title with each #tag drawn in the tag style (primary colour at 70 %, normal weight). */
export const TaskTitle = memo(function TaskTitle({ title, className }: TaskTitleProps) {
  return (
    <span className={className}>
      {splitTitle(title).map((run, index) =>
        run.tag ? (
          <span key={index} className="font-normal text-primary" data-tag="">
            {run.text}
          </span>
        ) : (
          <span key={index}>{run.text}</span>
        ),
      )}
    </span>
  );
});
