import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../appearance/styles.css";
import { SyncController } from "../../sync/SyncController";
import { ThemeProvider } from "../appearance/ThemeProvider";
import { ErrorBoundary } from "../public/ErrorBoundary";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ThemeProvider>
      <ErrorBoundary>
        <SyncController />
      </ErrorBoundary>
    </ThemeProvider>
  </StrictMode>,
);
