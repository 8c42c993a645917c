import { lazy, type ComponentType } from "react";

/** A component whose code is loaded on first use, with a way to load it earlier. */
export type LazyComponent<P> = ComponentType<P> & { preload: () => Promise<void> };

/**
 * React's `lazy` for a named export: `load` runs when the component is first drawn (the nearest
 * Suspense shows its fallback meanwhile) or when preloaded. Once preloaded it draws at once,
 * without suspending: the loader hands React an already settled thenable.
 */
export function lazyComponent<P extends object>(load: () => Promise<ComponentType<P>>): LazyComponent<P> {
  let loaded: ComponentType<P> | undefined;
  let loading: Promise<ComponentType<P>> | undefined;
  const start = () =>
    (loading ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        loading = undefined;
        throw error;
      },
    ));
  const Lazy = lazy(() => {
    if (loaded) {
      const component = loaded;
      const settled = {
        then: (resolve: (module: { default: ComponentType<P> }) => void) => resolve({ default: component }),
      };
      return settled as unknown as Promise<{ default: ComponentType<P> }>;
    }
    return start().then((component) => ({ default: component }));
  });
  return Object.assign(Lazy, { preload: () => start().then(() => undefined) }) as unknown as LazyComponent<P>;
}
