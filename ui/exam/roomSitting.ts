// The room side of the sitting flow: a section started or resumed on the centre opens
// the exam screen on the centre's deadline, with its media downloaded and its answers
// uploaded as the student works; handing it in flushes the answers, submits the
// section on the centre and leaves the exam screen for the sitting screen, or for the
// results once nothing is left. There is no leaving a room section otherwise.

import { createAnswerSync, RESUME_UPLOAD_DELAY_MS, type AnswerSync } from "../centre/answers";
import { centreLink } from "../centre/link";
import { roomMedia, type RoomMedia } from "../centre/media";
import { makeReceipt } from "../centre/receipt";
import { isObject } from "../shell/json";
import { wait } from "../shell/wait";
import { enterRoomSection, handInRoomSection, saveRoomAnswers } from "../centre/sync";
import type { SectionName } from "../content/package";
import * as libraryStore from "../library/library";
import { flushBeforeClose } from "../shell/closing";
import { navigate as shellNavigate, type NavState } from "../shell/navigation";
import * as runtime from "./runtime";
import { makeLiveSection, type HandInReason, type LivePolicy } from "./runtime";

/** The outcome of a start: the exam screen has opened (or the sitting screen shows why not), or a centre error. */
export type RoomSectionStart = { readonly ok: true } | { readonly ok: false; readonly code: string };

export interface RoomSittingDeps {
  readonly runtime: Pick<runtime.ExamRuntime, "openExam" | "closeExam" | "setSyncState">;
  readonly navigate: (next: NavState) => void;
  readonly media: Pick<RoomMedia, "prepare" | "repair">;
  readonly now: () => number;
  /** Waits between retries. */
  readonly wait: (ms: number) => Promise<void>;
}

/** The listening policy of a section package, else the room's. */
function livePolicy(pkg: Readonly<Record<string, unknown>>, room: unknown): LivePolicy {
  const given = isObject(pkg.listening_policy)
    ? pkg.listening_policy
    : isObject(room) && isObject(room.listening_policy)
      ? room.listening_policy
      : {};
  return { pause: given.pause_allowed === true, replay: given.replay_allowed === true };
}

export function createRoomSitting(deps: RoomSittingDeps) {
  /** The answer uploads of the section on screen. */
  let current: {
    readonly attemptId: string;
    readonly section: SectionName;
    readonly sync: AnswerSync;
    /** Removes the section's final flush from the work the window waits for when it closes. */
    readonly release: () => void;
  } | null = null;

  function dropSync(): void {
    current?.release();
    current?.sync.stop();
    current = null;
  }

  /**
   * Starts or resumes the section on the centre and opens the exam screen on it.
   * Failures carry the centre's error code and change nothing locally.
   */
  async function startRoomSection(attemptId: string, section: SectionName): Promise<RoomSectionStart> {
    const entered = await enterRoomSection(attemptId, section, deps.now);
    if (!entered.ok) return entered;
    const found = entered.section;
    if (found === null) {
      deps.navigate({ screen: "sitting", kind: "room", id: attemptId });
      return { ok: true };
    }
    const media = await deps.media.prepare(attemptId, section, found.package, found.sentAt);
    const { attempt, entry, work } = found;
    const live = makeLiveSection(
      {
        kind: "room",
        id: attemptId,
        order: attempt.sections.map((item) => item.section),
        title: attempt.room?.test?.title ?? "",
        candidate: typeof attempt.candidate_name === "string" ? attempt.candidate_name : "",
        media,
        policy: livePolicy(found.package, attempt.room),
        deadline: found.deadline,
        proctored: true,
        code: entry.code,
        repair: (name, failed) => deps.media.repair(attemptId, section, name, failed),
      },
      section,
      found.content,
    );
    dropSync();
    const sync = createAnswerSync({
      section,
      read: () => libraryStore.findRoom(attemptId)?.work[section],
      store: (change) => void libraryStore.updateRoomWork(attemptId, section, change),
      linked: () => centreLink.get() !== null,
      send: (body) => saveRoomAnswers(attemptId, body),
      setState: (state) => deps.runtime.setSyncState(state),
      now: deps.now,
      wait: deps.wait,
    });
    // Closing the window while the section runs sends the answers still waiting for
    // their upload timer, as a hand-in would.
    current = { attemptId, section, sync, release: flushBeforeClose(() => sync.flush(true)) };
    deps.runtime.openExam(live, work, {
      persist: (next) => sync.change(next),
      submit: async (reason) => {
        await sync.flush(true);
        await submitRoomSection(attemptId, section, reason);
      },
    });
    // Local answers newer than the centre's go out as soon as the screen is up.
    if ((work.seq ?? -1) > (work.savedSeq ?? -1)) sync.schedule(RESUME_UPLOAD_DELAY_MS);
    return { ok: true };
  }

  /**
   * Hands the section in on the centre and leaves the exam screen, whatever the centre
   * said: for the results when the attempt (as last known) is over, else for the
   * sitting screen with the next section.
   */
  async function submitRoomSection(attemptId: string, section: SectionName, reason: HandInReason): Promise<void> {
    const sync = current?.attemptId === attemptId && current.section === section ? current.sync : null;
    const settled = reason === "student" && sync !== null ? () => sync.settle() : undefined;
    const received = await handInRoomSection(attemptId, section, reason, deps.wait, settled);
    if (current?.attemptId === attemptId && current.section === section) dropSync();
    // The centre has the section handed in: the sitting and results screens show what it acknowledged.
    const work = libraryStore.findRoom(attemptId)?.work[section];
    const handedIn = received?.sections.find((item) => item.section === section)?.state === "submitted";
    if (handedIn && work !== undefined) {
      const receipt = await makeReceipt(work, deps.now());
      libraryStore.updateRoomWork(attemptId, section, (current) => ({ ...current, receipt }));
    }
    deps.runtime.closeExam();
    const attempt = received ?? libraryStore.findRoom(attemptId)?.attempt;
    deps.navigate(
      attempt !== undefined && attempt.status !== "in_progress"
        ? { screen: "results", kind: "room", id: attemptId }
        : { screen: "sitting", kind: "room", id: attemptId },
    );
  }

  return { startRoomSection, submitRoomSection };
}

const main = createRoomSitting({
  runtime,
  navigate: shellNavigate,
  media: roomMedia,
  now: () => Date.now(),
  wait,
});

export const { startRoomSection, submitRoomSection } = main;
