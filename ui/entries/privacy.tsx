import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../appearance/styles.css";

function PrivacyPlaceholder() {
  return <main><h1>Privacy</h1></main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <PrivacyPlaceholder />
  </StrictMode>,
);
