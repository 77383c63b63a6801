// The number beside "Results" in the sidebar: finished work only.

import type { Library } from "../library/records";

/** Submitted practice attempts plus room attempts that are no longer in progress. */
export function resultsCount(library: Pick<Library, "practice" | "rooms">): number {
  const practice = library.practice.filter((attempt) => attempt.status === "submitted").length;
  // Room entries come from the file unchecked beyond their id, so the attempt may be missing.
  const rooms = library.rooms.filter((entry) => {
    const status: unknown = (entry.attempt as { status?: unknown } | undefined)?.status;
    return status !== "in_progress";
  }).length;
  return practice + rooms;
}
