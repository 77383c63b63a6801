// Short messages at the bottom of the window. At most three stand at once; each
// leaves by itself when its time is up, or when its action is pressed.

import { readonly, writable } from "./store";

export type ToastTone = "info" | "error";

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  message: string;
  tone: ToastTone;
  action?: ToastAction;
  ms: number;
}

export interface ToastOptions {
  tone?: ToastTone;
  action?: ToastAction;
  ms?: number;
}

export const TOAST_MS = 3200;
export const TOAST_ACTION_MS = 6000;
const MOST = 3;

const list = writable<readonly Toast[]>([]);
const timers = new Map<number, ReturnType<typeof setTimeout>>();
let lastId = 0;

/** The toasts on screen, oldest first. */
export const toasts = readonly(list);

export function dismissToast(id: number): void {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
  list.update((shown) => (shown.some((t) => t.id === id) ? shown.filter((t) => t.id !== id) : shown));
}

export function showToast(message: string, options: ToastOptions = {}): Toast {
  const toast: Toast = {
    id: ++lastId,
    message,
    tone: options.tone ?? "info",
    ...(options.action ? { action: options.action } : {}),
    ms: options.ms ?? (options.action ? TOAST_ACTION_MS : TOAST_MS),
  };
  const shown = list.get();
  for (const old of shown.slice(0, Math.max(0, shown.length - (MOST - 1)))) dismissToast(old.id);
  list.update((kept) => [...kept, toast]);
  timers.set(
    toast.id,
    setTimeout(() => dismissToast(toast.id), toast.ms),
  );
  return toast;
}

/** Runs a toast's action and takes the toast away at once. */
export function runToastAction(id: number): void {
  const toast = list.get().find((t) => t.id === id);
  dismissToast(id);
  toast?.action?.run();
}

/** Clears every toast and timer (tests, and a page that starts over). */
export function clearToasts(): void {
  for (const timer of timers.values()) clearTimeout(timer);
  timers.clear();
  list.set([]);
}
