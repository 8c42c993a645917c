import { MotionConfig } from "motion/react";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../appearance/styles.css";
import { SyncController } from "../../sync/SyncController";
import { followReducedMotion } from "../appearance/reducedMotion";
import { ThemeProvider } from "../appearance/ThemeProvider";
import { ErrorBoundary } from "../public/ErrorBoundary";

followReducedMotion();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    {/* Every animation of the planner follows the system's reduced-motion setting. */}
    <MotionConfig reducedMotion="user">
      <ThemeProvider>
        <ErrorBoundary>
          <SyncController />
        </ErrorBoundary>
      </ThemeProvider>
    </MotionConfig>
  </StrictMode>,
);
