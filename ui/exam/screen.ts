// The exam screen's own state: the block shown, the current question, the review
// and hand-in dialogs, and go-to requests for the body to scroll to and focus. It
// lives in a store so that the navigator, the header, the clock and the audio player
// can all move it; it is reset whenever a new live section opens.

import type { QuestionSlot } from "../content/package";
import { readonly, writable } from "../shell/store";
import { blockOf, stepQuestion } from "./navigator";

export interface GoTo {
  number: number;
  /** Counts the requests, so that going to the same question again scrolls again. */
  ticket: number;
}

export interface ExamScreenState {
  block: number;
  current: number | null;
  review: boolean;
  handIn: boolean;
  goTo: GoTo | null;
}

const INITIAL: ExamScreenState = Object.freeze({ block: 0, current: null, review: false, handIn: false, goTo: null });

export function createExamScreen() {
  const state = writable<ExamScreenState>(INITIAL);
  let tickets = 0;
  const patch = (change: Partial<ExamScreenState>): void => state.update((value) => ({ ...value, ...change }));

  return {
    state: readonly(state),
    reset(): void {
      state.set(INITIAL);
    },
    /** Shows a part, passage or task. */
    openBlock(block: number): void {
      if (state.get().block !== block) patch({ block });
    },
    /** Focusing a question makes it current, without moving anything. */
    setCurrent(number: number): void {
      if (state.get().current !== number) patch({ current: number });
    },
    /** Makes a question current, opens its block and asks the body to scroll to it. */
    goToQuestion(slots: readonly QuestionSlot[], number: number): void {
      const block = blockOf(slots, number) ?? state.get().block;
      tickets += 1;
      patch({ block, current: number, goTo: { number, ticket: tickets } });
    },
    /** The previous (-1) or next (+1) question; nothing without slots. */
    step(slots: readonly QuestionSlot[], step: 1 | -1): void {
      const { current, block } = state.get();
      const to = stepQuestion(slots, current, block, step);
      if (!to) return;
      tickets += 1;
      patch({ block: to.block, current: to.number, goTo: { number: to.number, ticket: tickets } });
    },
    openReview(): void {
      patch({ review: true, handIn: false });
    },
    toggleReview(): void {
      const { review } = state.get();
      patch({ review: !review, handIn: false });
    },
    closeReview(): void {
      patch({ review: false });
    },
    /** The review's hand-in button closes the review and opens the hand-in dialog. */
    openHandIn(): void {
      patch({ review: false, handIn: true });
    },
    closeHandIn(): void {
      patch({ handIn: false });
    },
    /** Time-up closes both dialogs. */
    closeDialogs(): void {
      patch({ review: false, handIn: false });
    },
  };
}

export type ExamScreen = ReturnType<typeof createExamScreen>;

export const examScreen = createExamScreen();
