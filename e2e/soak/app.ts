// One run of the application's room code, as the soak drives it: the real library
// store, centre link, room synchronisation, exam runtime and section clock, bundled
// into one module. Every import of the bundle (with its own query) is a fresh run
// with its own singletons, as a restart of the application would give; the soak
// hands each run its bridge (bridge.ts): the UI's test double with real HTTP behind it.

import { ATTEMPT_MOVED_ON, nextRoomSection, refreshAttempt } from "../../ui/centre/sync";
import { joinRoom } from "../../ui/centre/roomJoin";
import { centreLinkReady, connectCentre, restoreCentreLink } from "../../ui/centre/link";
import { startRoomSection } from "../../ui/exam/roomSitting";
import { handIn, handingIn, liveSection, syncState, updateWork } from "../../ui/exam/runtime";
import { liveSectionClock } from "../../ui/exam/clock";
import { findRoom, library, loadLibrary, saveLibraryNow } from "../../ui/library/library";
import { setAnswer } from "../../ui/library/work";
import { installBridge, type Bridge } from "../../ui/shell/bridge";
import { navigation } from "../../ui/shell/navigation";
import { updatePrefs } from "../../ui/shell/prefs";
import { BRIDGE_LIMIT_MS, createCounts, faultsMet, SoakBridge } from "./bridge";

/** Starts this run on a bridge: the library is loaded and the centre link restored or made. */
export async function boot(bridge: Bridge, address: string): Promise<void> {
  installBridge(bridge);
  await loadLibrary();
  updatePrefs({ centreAddress: address });
  await restoreCentreLink();
}

export {
  ATTEMPT_MOVED_ON,
  BRIDGE_LIMIT_MS,
  centreLinkReady,
  connectCentre,
  createCounts,
  faultsMet,
  findRoom,
  handIn,
  handingIn,
  joinRoom,
  library,
  liveSection,
  liveSectionClock,
  navigation,
  nextRoomSection,
  refreshAttempt,
  saveLibraryNow,
  setAnswer,
  SoakBridge,
  startRoomSection,
  syncState,
  updateWork,
};
