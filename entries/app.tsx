import { MotionConfig } from "motion/react";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../ui/appearance/styles.css";
import { whenStored } from "../core/documentStore";
import { SyncController } from "../sync/SyncController";
import { followReducedMotion } from "../ui/appearance/reducedMotion";
import { ThemeProvider } from "../ui/appearance/ThemeProvider";
import { ErrorBoundary } from "../ui/public/ErrorBoundary";

followReducedMotion();

// The desktop window waits for this before it closes, so the change on screen is on the device.
Object.defineProperty(window, "__VANTRESS_STORED__", { value: whenStored });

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
