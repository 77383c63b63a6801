// A promise that settles after a delay, for retries and back-off between calls; under
// fake timers it settles when the test advances the clock.

/** Waits the given number of milliseconds. */
export function wait(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
