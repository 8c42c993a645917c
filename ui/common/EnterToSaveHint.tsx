import { AnimatePresence, motion } from "motion/react";

/** The small "Enter to save" that fades in beside a capture field once it holds text. */
export function EnterToSaveHint({ shown }: { shown: boolean }) {
  return (
    <AnimatePresence>
      {shown && (
        <motion.span
          key="hint"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.15 }}
          className="shrink-0 text-[0.6875rem] text-muted-foreground"
        >
          Enter to save
        </motion.span>
      )}
    </AnimatePresence>
  );
}
