// The screens the shell can show. This table is where the application is put
// together, so it is the one shell module that knows the screens; the home screen
// is part of the first bundle, every other screen is a chunk fetched on first use.

import type { Component } from "svelte";
import { library } from "../library/library";
import { createScreenCache, type NavState, type ScreenName } from "../shell/navigation";

/** Every screen receives the navigation state that opened it. */
export type ScreenComponent = Component<{ nav: NavState }>;

type Loader = () => Promise<ScreenComponent>;

const lazy =
  (load: () => Promise<{ default: unknown }>): Loader =>
  async () =>
    (await load()).default as ScreenComponent;

const loaders: Partial<Record<ScreenName, Loader>> = {
  practice: lazy(() => import("../screens/Practice.svelte")),
  settings: lazy(() => import("../screens/Settings.svelte")),
  about: lazy(() => import("../screens/About.svelte")),
  results: lazy(() => import("../screens/Results.svelte")),
  history: lazy(() => import("../screens/History.svelte")),
  skills: lazy(() => import("../screens/Skills.svelte")),
  sitting: lazy(() => import("../screens/Sitting.svelte")),
  exam: lazy(() => import("../screens/Exam.svelte")),
  room: lazy(() => import("../screens/Room.svelte")),
  check: lazy(() => import("../screens/Check.svelte")),
};

export const screens = createScreenCache(loaders);

/** Screens opened from the sidebar that this build does not hold yet show only their title. */
export function hasScreen(screen: ScreenName): boolean {
  return screen === "home" || loaders[screen] !== undefined;
}

/**
 * Fetches the exam, room and Skills screens while the UI is idle, so that opening them
 * later does not wait (after 600 ms where the web view has no idle callback), and works
 * out, a slice at a time between frames, what the Skills view keeps of each attempt: its
 * first opening would otherwise go through the whole library at once.
 */
export function prepareHeavyScreens(): void {
  const run = (): void => {
    for (const screen of ["exam", "room", "skills"] as const) screens.load(screen)?.catch(() => undefined);
    import("../results/skillsLoad")
      .then(({ prepareSkills }) => prepareSkills(library.get()))
      .catch((error: unknown) => console.error("The skills figures could not be prepared", error));
  };
  if (typeof requestIdleCallback === "function") requestIdleCallback(run);
  else setTimeout(run, 600);
}
