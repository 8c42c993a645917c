import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../appearance/styles.css";
import { LocalRoot } from "../../sync/LocalRoot";
import { ThemeProvider } from "../appearance/ThemeProvider";
import { ErrorBoundary } from "../public/ErrorBoundary";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ThemeProvider>
      <ErrorBoundary>
        <LocalRoot />
      </ErrorBoundary>
    </ThemeProvider>
  </StrictMode>,
);
