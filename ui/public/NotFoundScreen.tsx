import "./notFound.css";

/**
 * The plain screen for a route that does not exist. Deliberately outside the theme: the system UI
 * font, black on white, or white on black when the system prefers a dark colour scheme.
 */
export function NotFoundScreen() {
  return (
    <main className="vantress-not-found">
      <h1 className="vantress-not-found-code">404</h1>
      <h2 className="vantress-not-found-text">This page could not be found.</h2>
    </main>
  );
}
