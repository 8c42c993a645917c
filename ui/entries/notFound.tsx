import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../appearance/styles.css";

function NotFoundPlaceholder() {
  return <main><h1>Page not found</h1></main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <NotFoundPlaceholder />
  </StrictMode>,
);
