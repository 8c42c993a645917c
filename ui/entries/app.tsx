import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../appearance/styles.css";

function AppPlaceholder() {
  return <main><h1>Vantress</h1></main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppPlaceholder />
  </StrictMode>,
);
