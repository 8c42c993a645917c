import { MotionConfig } from "motion/react";
import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { followReducedMotion } from "../appearance/reducedMotion";
import { ThemeProvider } from "../appearance/ThemeProvider";
import { ErrorBoundary } from "./ErrorBoundary";

/** Renders a public page into #root with the stored appearance and the error screen around it. */
export function mountPage(page: ReactNode): void {
  const container = document.getElementById("root");
  if (!container) throw new Error("the page has no #root element");
  followReducedMotion();
  createRoot(container).render(
    <StrictMode>
      <MotionConfig reducedMotion="user">
        <ThemeProvider>
          <ErrorBoundary>{page}</ErrorBoundary>
        </ThemeProvider>
      </MotionConfig>
    </StrictMode>,
  );
}
