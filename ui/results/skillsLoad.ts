// Loading what the skills diagnosis reads besides the library: the built-in practice
// tests the attempts used, each fetched once, and the catalogue's first test, whose
// questions the recommendation points to. A test that cannot be loaded counts as
// missing, so its attempts are left out rather than failing the whole view. And the
// diagnosis's longest part, worked out a slice at a time between frames.

import { catalogue, catalogueEntry } from "../content/catalogue";
import type { TestDocument } from "../content/package";
import type { Library } from "../library/records";
import { afterPaint } from "../shell/paint";
import { wait } from "../shell/wait";
import {
  practiceTestIds,
  prepareSource,
  skillsReport,
  skillsSources,
  slipsPrepared,
  type SkillsReport,
  type SkillsSource,
} from "./skills";

export interface SkillsDocuments {
  /** Test id to its document; null for a test that could not be loaded. */
  readonly documents: ReadonlyMap<string, TestDocument | null>;
  /** The built-in test the practice advice points to, and its id. */
  readonly builtIn: TestDocument | null;
  readonly builtInId: string | null;
}

async function loadTest(id: string): Promise<TestDocument | null> {
  const entry = catalogueEntry(id);
  if (!entry) return null;
  try {
    return await entry.load();
  } catch (error) {
    console.error("A practice test could not be loaded", error);
    return null;
  }
}

/** Loads the tests of the library's practice attempts and the built-in test. */
export async function loadSkillsDocuments(library: Library): Promise<SkillsDocuments> {
  const first = catalogue[0]?.id;
  const ids = new Set(practiceTestIds(library));
  if (first) ids.add(first);
  const loaded = await Promise.all([...ids].map(async (id) => [id, await loadTest(id)] as const));
  const documents = new Map(loaded);
  return { documents, builtIn: first ? (documents.get(first) ?? null) : null, builtInId: first ?? null };
}

// The last whole report, kept with the library and tests it was worked out from: the
// view opened on a library that has not changed since the idle preparation finds it.
let kept: { library: Library; documents: SkillsDocuments; report: SkillsReport } | null = null;

function sameDocuments(a: SkillsDocuments, b: SkillsDocuments): boolean {
  if (a.builtIn !== b.builtIn || a.documents.size !== b.documents.size) return false;
  for (const [id, document] of a.documents) if (b.documents.get(id) !== document) return false;
  return true;
}

/**
 * The diagnosis of the library with the tests it used, its recurring slips included when
 * `withSlips` or when every essay's slips have been worked out already (see
 * `skillsReport`). The last whole report is given again for the same library and tests.
 */
export function libraryReport(library: Library, documents: SkillsDocuments, withSlips: boolean): SkillsReport {
  if (kept && kept.library === library && sameDocuments(kept.documents, documents)) return kept.report;
  const sources = skillsSources(library, documents.documents);
  const whole = withSlips || slipsPrepared(sources);
  const report = skillsReport(sources, documents.builtIn, { withSlips: whole });
  if (whole) kept = { library, documents, report };
  return report;
}

/** The diagnosis of the library as it is now, with the built-in test's title for the advice. */
export async function librarySkills(library: Library): Promise<{ report: SkillsReport; test: string }> {
  const documents = await loadSkillsDocuments(library);
  return { report: libraryReport(library, documents, true), test: documents.builtIn?.title ?? "" };
}

/** The longest stretch of preparation in one task: frames and input go on between slices. */
export const PREPARE_SLICE_MS = 8;

/** The mark set once the idle preparation of the library's attempts is over. */
export const PREPARED_MARK = "diraz:skills-prepared";

/**
 * Works out what the diagnosis keeps of each source (see `prepareSource`), a slice of at
 * most about `sliceMs` at a time with `pause` between slices (by default the next task),
 * and resolves once every source has been prepared.
 */
export async function prepareSources(
  sources: readonly SkillsSource[],
  { sliceMs = PREPARE_SLICE_MS, pause = () => wait(0) }: { sliceMs?: number; pause?: () => Promise<void> } = {},
): Promise<void> {
  let sliceStart = performance.now();
  for (const source of sources) {
    if (performance.now() - sliceStart >= sliceMs) {
      await pause();
      sliceStart = performance.now();
    }
    prepareSource(source);
  }
}

/**
 * Prepares every attempt of the library as it is now, while the application is idle: one
 * slice just after each drawn frame, so that neither the frames nor what the student does
 * meanwhile wait for more than a slice; then works out its whole report once.
 */
export async function prepareSkills(library: Library): Promise<void> {
  const documents = await loadSkillsDocuments(library);
  await prepareSources(skillsSources(library, documents.documents), {
    pause: () => new Promise((resolve) => afterPaint(resolve)),
  });
  libraryReport(library, documents, true);
  performance.mark(PREPARED_MARK);
}
