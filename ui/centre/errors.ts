// The texts screens show for centre errors: the catalog text under `errors` for the
// code, or the text for "unknown". The server's own message is never shown.

import { errorText, type Messages } from "../shell/i18n";
import type { CentreError } from "./api";

/** The codes that have a text of their own. */
export const CENTRE_ERROR_CODES = [
  "network",
  "timeout",
  "insecure_url",
  "bad_url",
  "invalid_token",
  "not_a_centre",
  "rate_limited",
  "server_error",
  "unknown",
  "validation_error",
  "room_not_found",
  "room_not_open",
  "not_invited",
  "name_required",
  "section_order",
  "section_closed",
  "section_not_in_room",
  "attempt_submitted",
  "not_found",
  "media_unavailable",
  "assessment_limit_reached",
  "ai_budget_exhausted",
  "text_too_short",
  "text_too_long",
  "refused",
  "feature_disabled",
  "assessment_failed",
] as const;

export function centreErrorText(m: Messages, error: Pick<CentreError, "code"> | string): string {
  return errorText(m, typeof error === "string" ? error : error.code);
}
