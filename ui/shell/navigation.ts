// Where the UI is: one navigation state, replaced whole on every move (there is no
// history and no back stack), and the shell's own flags.

import { readonly, writable } from "./store";

export type NavState =
  | { screen: "home" }
  | { screen: "practice"; preset?: PracticePreset }
  | { screen: "room"; code?: string }
  | { screen: "sitting"; kind: "practice" | "room"; id: string }
  | { screen: "exam" }
  | { screen: "results"; kind: "practice" | "room"; id: string }
  | { screen: "history" }
  | { screen: "skills" }
  | { screen: "settings"; card?: "centre" }
  | { screen: "about" }
  | { screen: "check"; from?: "room"; code?: string };

/** Choices the practice catalogue opens with on one test's card (the advice of the skills view). */
export interface PracticePreset {
  readonly test: string;
  readonly section: "listening" | "reading" | "writing";
  readonly conditions: "exam" | "relaxed";
}

export type ScreenName = NavState["screen"];

/** Screens that fill the window by themselves, without the sidebar and title bar. */
const FULL_WINDOW: ReadonlySet<ScreenName> = new Set(["exam", "sitting"]);

export function fillsWindow(screen: ScreenName): boolean {
  return FULL_WINDOW.has(screen);
}

const state = writable<NavState>({ screen: "home" });

/** The navigation state; change it through `navigate`. */
export const navigation = readonly(state);

/** Every screen change goes through here. */
export function navigate(next: NavState): void {
  state.set({ ...next });
}

export interface ShellFlags {
  /** The confirm-close dialog is open. */
  confirmClose: boolean;
}

export const shellFlags = writable<ShellFlags>({ confirmClose: false });

/**
 * Screens other than home are separate chunks fetched on first use. A loader that
 * fails is forgotten so that the next visit tries again.
 */
export function createScreenCache<T>(loaders: Partial<Record<ScreenName, () => Promise<T>>>): {
  load(screen: ScreenName): Promise<T> | undefined;
  loaded(screen: ScreenName): T | undefined;
} {
  const pending = new Map<ScreenName, Promise<T>>();
  const done = new Map<ScreenName, T>();
  return {
    load(screen) {
      const known = pending.get(screen);
      if (known) return known;
      const loader = loaders[screen];
      if (!loader) return undefined;
      const loading = loader().then(
        (value) => {
          done.set(screen, value);
          return value;
        },
        (error: unknown) => {
          pending.delete(screen);
          throw error;
        },
      );
      pending.set(screen, loading);
      return loading;
    },
    loaded: (screen) => done.get(screen),
  };
}
