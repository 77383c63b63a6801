import { describe, expect, it } from "vitest";
import { derived as svelteDerived, get as svelteGet } from "svelte/store";
import { derived, readonly, writable } from "./store";

describe("writable", () => {
  it("calls a new subscriber at once and then on every new value until it leaves", () => {
    const store = writable(1);
    const heard: number[] = [];
    const leave = store.subscribe((v) => heard.push(v));
    store.set(2);
    store.update((v) => v + 10);
    leave();
    store.set(99);
    expect(heard).toEqual([1, 2, 12]);
    expect(store.get()).toBe(99);
  });

  it("tells nobody when the same value is set again, but does when a new object replaces an equal one", () => {
    const first = { n: 1 };
    const store = writable(first);
    const heard: object[] = [];
    store.subscribe((v) => heard.push(v));
    store.set(first);
    store.update((v) => v);
    const second = { n: 1 };
    store.set(second);
    expect(heard).toEqual([first, second]);
    expect(heard[1]).toBe(second);
  });

  it("treats NaN as the same value", () => {
    const store = writable(Number.NaN);
    let calls = 0;
    store.subscribe(() => calls++);
    store.set(Number.NaN);
    expect(calls).toBe(1);
  });
});

describe("derived", () => {
  it("computes from one store, on demand and while subscribed", () => {
    const base = writable(2);
    const square = derived(base, (v) => v * v);
    expect(square.get()).toBe(4);
    const heard: number[] = [];
    square.subscribe((v) => heard.push(v));
    base.set(3);
    expect(heard).toEqual([4, 9]);
    base.set(5);
    expect(square.get()).toBe(25);
  });

  it("combines several stores into one value", () => {
    const name = writable("Ann");
    const score = writable(6);
    const line = derived([name, score], ([n, s]) => `${n}: ${s}`);
    const heard: string[] = [];
    line.subscribe((v) => heard.push(v));
    score.set(7);
    name.set("Bo");
    expect(heard).toEqual(["Ann: 6", "Ann: 7", "Bo: 7"]);
  });

  it("does not tell subscribers when the computed value is the same reference", () => {
    const list = writable<readonly number[]>([1, 2]);
    const other = writable(0);
    const pick = derived([list, other], ([l]) => l);
    const heard: (readonly number[])[] = [];
    pick.subscribe((v) => heard.push(v));
    other.set(1);
    other.set(2);
    expect(heard).toHaveLength(1);
    const next = [3];
    list.set(next);
    expect(heard).toEqual([[1, 2], next]);
  });

  it("follows the store contract, so svelte's own helpers accept it", () => {
    const base = writable("a");
    const upper = derived(base, (v) => v.toUpperCase());
    const viaSvelte = svelteDerived(upper, (v) => v + "!");
    expect(svelteGet(viaSvelte)).toBe("A!");
    base.set("b");
    expect(svelteGet(viaSvelte)).toBe("B!");
  });
});

describe("readonly", () => {
  it("exposes the value and its changes but no setter", () => {
    const base = writable(1);
    const view = readonly(base);
    const heard: number[] = [];
    view.subscribe((v) => heard.push(v));
    base.set(2);
    expect(view.get()).toBe(2);
    expect(heard).toEqual([1, 2]);
    expect("set" in view).toBe(false);
  });
});
