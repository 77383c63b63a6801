// What the About screen shows beyond the catalog texts.

import type { IconName } from "../shell/components/icons";

/** The product's web address, opened in the system browser. */
export const PRODUCT_URL = "https://diraz.corvantel.uz";

/** The icons of the five features, in the catalog's order. */
export const FEATURE_ICONS: readonly IconName[] = ["door", "headphones", "listChecks", "sparkle", "pdf"];

/** A shortcut's key text as separate key caps: "Alt+→ / Alt+←" gives ["Alt+→", "Alt+←"]. */
export function keyCaps(keys: string): string[] {
  return keys.split(" / ").filter((key) => key.length > 0);
}
