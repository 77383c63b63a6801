// Whether a module is the program node was started with, rather than imported by one.
// Both paths are resolved first: a checkout reached through a symbolic link names the
// program by the link, while node gives a module its resolved path, and a module that
// compared them as written would take itself for imported, do nothing and exit 0.

import { realpathSync } from "node:fs";
import { fileURLToPath } from "node:url";

/** True when the module whose `import.meta` this is was started as the program. */
export function isEntry(meta) {
  const started = process.argv[1];
  if (!started) return false;
  try {
    return realpathSync(started) === realpathSync(fileURLToPath(meta.url));
  } catch {
    return false;
  }
}
