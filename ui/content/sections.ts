// How the three sections are shown wherever the shell lists them.

import type { IconName } from "../shell/components/icons";
import type { SectionName } from "./package";

export const SECTION_ORDER: readonly SectionName[] = ["listening", "reading", "writing"];

export const SECTION_ICONS: Readonly<Record<SectionName, IconName>> = {
  listening: "headphones",
  reading: "bookOpen",
  writing: "feather",
};
