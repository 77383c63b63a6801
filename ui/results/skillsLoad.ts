// Loading what the skills diagnosis reads besides the library: the built-in practice
// tests the attempts used, each fetched once, and the catalogue's first test, whose
// questions the recommendation points to. A test that cannot be loaded counts as
// missing, so its attempts are left out rather than failing the whole view.

import { catalogue, catalogueEntry } from "../content/catalogue";
import type { TestDocument } from "../content/package";
import type { Library } from "../library/records";
import { practiceTestIds, skillsReport, skillsSources, type SkillsReport } from "./skills";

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

/** The diagnosis of the library as it is now, with the built-in test's title for the advice. */
export async function librarySkills(library: Library): Promise<{ report: SkillsReport; test: string }> {
  const { documents, builtIn } = await loadSkillsDocuments(library);
  return { report: skillsReport(skillsSources(library, documents), builtIn), test: builtIn?.title ?? "" };
}
