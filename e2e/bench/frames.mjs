// The page-side timer the screen benchmarks share.

// Presses `press` and resolves with the milliseconds until the frame showing the result
// has been drawn. The condition is checked in each animation-frame callback; the frame
// whose callback first sees it draws it, and the next frame's callback cannot run
// before that drawing is over, so the figure ends there (at most one frame late).
export const TIME = `
  const [press, selector, present, done] = arguments;
  // "nav:Label" presses the sidebar item of that label.
  const button = press.startsWith("nav:")
    ? [...document.querySelectorAll("nav button")].find((b) => b.querySelector(".label")?.textContent.trim() === press.slice(4))
    : document.querySelector(press);
  const start = performance.now();
  button.click();
  const check = () =>
    (document.querySelector(selector) !== null) === present
      ? requestAnimationFrame(() => done(performance.now() - start))
      : requestAnimationFrame(check);
  requestAnimationFrame(check);`;
