#pragma once

#include <string_view>

namespace vantress {

// Sends qualifying link clicks to openExternal instead of navigating the window. Injected into
// every page before its own scripts; expects window.__VANTRESS__ to be defined first.
inline constexpr std::string_view EXTERNAL_LINK_HANDLER_SCRIPT = R"js((() => {
  const external = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node && node.nodeName === "A");
    if (!anchor || !anchor.getAttribute("href")) return;
    if (anchor.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href);
    } catch {
      return;
    }
    if (!external.has(url.protocol)) return;
    event.preventDefault();
    window.__VANTRESS__.invoke("openExternal", { url: url.href }).catch(() => {});
  });
})();
)js";

// The page never zooms: Ctrl (or Cmd) with plus, minus or zero, and Ctrl with the wheel, are
// cancelled in the capture phase before any page handler sees them.
inline constexpr std::string_view ZOOM_BLOCK_SCRIPT = R"js((() => {
  const zoomKeys = new Set(["+", "=", "-", "_", "0"]);
  window.addEventListener("keydown", (event) => {
    if ((event.ctrlKey || event.metaKey) && zoomKeys.has(event.key)) event.preventDefault();
  }, { capture: true });
  window.addEventListener("wheel", (event) => {
    if (event.ctrlKey) event.preventDefault();
  }, { capture: true, passive: false });
})();
)js";

// Only with VANTRESS_REPORT_LOAD (bench/window.mjs): prints to standard error, as wall-clock
// milliseconds, when the first frame showing the view's main heading was drawn, and then the
// first showing a task card. A message posted from requestAnimationFrame runs after that frame.
inline constexpr std::string_view DRAW_REPORT_SCRIPT = R"js((() => {
  const pending = new Map([["heading", "main h1"], ["card", "main [data-task-id]"]]);
  const report = (what) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () =>
      console.log(`vantress-drawn ${what} ${(performance.timeOrigin + performance.now()).toFixed(1)}`);
    channel.port2.postMessage(0);
  });
  const check = () => {
    for (const [what, selector] of pending)
      if (document.querySelector(selector)) {
        pending.delete(what);
        report(what);
      }
    return pending.size === 0;
  };
  new MutationObserver((_records, observer) => {
    if (check()) observer.disconnect();
  }).observe(document, { childList: true, subtree: true });
})();
)js";

} // namespace vantress
