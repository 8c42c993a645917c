import { useState, type FormEvent } from "react";
import { motion } from "motion/react";
import type { Onboarding } from "../../core/types";
import { BrandHeader } from "../common/BrandHeader";

export type OnboardingScreenProps = {
  onComplete: (onboarding: Onboarding) => void;
};

/** First run: asks for the user's first name. */
export function OnboardingScreen({ onComplete }: OnboardingScreenProps) {
  const [name, setName] = useState("");
  const trimmed = name.trim();

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (trimmed === "") return;
    onComplete({ name: trimmed });
  };

  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-8 bg-background px-4 text-foreground">
      <BrandHeader />
      <motion.form
        onSubmit={submit}
        aria-labelledby="onboarding-heading"
        className="w-full max-w-[28rem] rounded-card border border-border bg-card p-8 text-card-foreground shadow-card"
        initial={{ opacity: 0, y: 16 }}
        animate={{ opacity: 1, y: 0 }}
        transition={{ duration: 0.35, ease: "easeOut" }}
      >
        <h1 id="onboarding-heading" className="text-2xl font-bold tracking-tight">
          Hey there.
        </h1>
        <label htmlFor="onboarding-name" className="mt-1 block text-muted-foreground">
          What should we call you?
        </label>
        <input
          id="onboarding-name"
          type="text"
          autoComplete="given-name"
          // The name is the only thing to do on this screen.
          // eslint-disable-next-line jsx-a11y/no-autofocus
          autoFocus
          value={name}
          onChange={(event) => setName(event.target.value)}
          placeholder="Your first name"
          className="mt-5 w-full rounded-control border border-input bg-background px-4 py-3 text-base outline-none focus-visible:ring-2 focus-visible:ring-ring"
        />
        <div className="mt-5 flex justify-end">
          <button
            type="submit"
            disabled={trimmed === ""}
            className="rounded-control bg-primary px-5 py-2.5 text-sm font-semibold text-primary-foreground transition-opacity focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring disabled:cursor-not-allowed disabled:opacity-40"
          >
            Let's go →
          </button>
        </div>
      </motion.form>
    </main>
  );
}
