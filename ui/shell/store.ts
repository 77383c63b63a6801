// The state primitive of the UI: an observable value that components read with `$name`
// and services read with `get()`. Values are replaced as a whole and never changed in
// place, so a new value is told apart from the old one by identity alone: setting the
// same reference again tells nobody.

import { derived as svelteDerived, get as svelteGet, writable as svelteWritable } from "svelte/store";

export type Unsubscribe = () => void;
export type Subscriber<T> = (value: T) => void;

/** A value to read and watch. `subscribe` calls `run` at once with the current value. */
export interface Readable<T> {
  subscribe(this: void, run: Subscriber<T>, invalidate?: () => void): Unsubscribe;
  get(this: void): T;
}

/** A value to read, watch and replace. */
export interface Writable<T> extends Readable<T> {
  set(this: void, value: T): void;
  update(this: void, change: (value: T) => T): void;
}

type Values<S> = { [K in keyof S]: S[K] extends Readable<infer V> ? V : never };

/** A store holding `initial`; `set` with the value already held does nothing. */
export function writable<T>(initial: T): Writable<T> {
  let current = initial;
  const inner = svelteWritable(initial);
  const set = (value: T): void => {
    if (Object.is(value, current)) return;
    current = value;
    inner.set(value);
  };
  return {
    subscribe: inner.subscribe,
    get: () => current,
    set,
    update: (change) => set(change(current)),
  };
}

/**
 * A value computed from one store or a list of stores. It is computed while someone
 * subscribes, and on demand by `get()`; a subscriber hears of it only when the computed
 * value is a different value from the one it last heard.
 */
export function derived<S, T>(source: Readable<S>, compute: (value: S) => T): Readable<T>;
export function derived<S extends readonly [Readable<unknown>, ...Readable<unknown>[]], T>(
  sources: S,
  compute: (values: Values<S>) => T,
): Readable<T>;
export function derived<T>(
  sources: Readable<unknown> | readonly Readable<unknown>[],
  compute: (value: never) => T,
): Readable<T> {
  // svelte's own `derived` handles the ordering of updates through shared sources.
  const inner = svelteDerived(sources as Parameters<typeof svelteDerived>[0], (value: unknown) =>
    compute(value as never),
  );
  return {
    subscribe(run, invalidate) {
      let heard = false;
      let last: T | undefined;
      return inner.subscribe((value) => {
        if (heard && Object.is(value, last)) return;
        heard = true;
        last = value;
        run(value);
      }, invalidate);
    },
    get: () => svelteGet(inner),
  };
}

/** The read side of a store, for modules that own a store and expose it. */
export function readonly<T>(store: Readable<T>): Readable<T> {
  return { subscribe: store.subscribe, get: store.get };
}
