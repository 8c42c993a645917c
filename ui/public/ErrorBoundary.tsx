import { Component, Fragment, type ReactNode } from "react";
import { ErrorScreen } from "./ErrorScreen";

type ErrorBoundaryProps = {
  children: ReactNode;
  /** "view": the error screen fills only the boundary's place (a view beside the sidebar). */
  placement?: "page" | "view";
  /** Offered on the error screen before anything else: saves a copy of the user's data. */
  onKeepData?: () => void;
};

type ErrorBoundaryState = {
  failed: boolean;
  /** Bumped on every retry so the children mount afresh instead of reusing state that failed. */
  attempt: number;
};

/**
 * Catches a rendering failure anywhere below it and shows the error screen in its place.
 * "Try again" mounts the children again from scratch; if they fail again the screen returns.
 * React itself reports the caught error on the console.
 */
export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  override state: ErrorBoundaryState = { failed: false, attempt: 0 };

  static getDerivedStateFromError(): Partial<ErrorBoundaryState> {
    return { failed: true };
  }

  private readonly retry = (): void => {
    this.setState((state) => ({ failed: false, attempt: state.attempt + 1 }));
  };

  override render(): ReactNode {
    if (this.state.failed)
      return (
        <ErrorScreen
          onRetry={this.retry}
          placement={this.props.placement}
          onKeepData={this.props.onKeepData}
        />
      );
    return <Fragment key={this.state.attempt}>{this.props.children}</Fragment>;
  }
}
