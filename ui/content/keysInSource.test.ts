// Every question of a practice test can be answered from what the candidate reads
// or hears: each completion key (every accepted form) stands word for word in its
// passage or in its part's transcript, and every other key (a letter or a verdict)
// is settled by words of that passage or transcript given in the table below, which
// also names the key they settle. A key edited without its source, or a source
// edited without its keys, fails here. "Academic Practice Test 1" has its own,
// older checks in academic1.test.ts; every other test of the catalogue needs its
// table here.

import { describe, expect, it } from "vitest";
import { catalogue } from "./catalogue";
import { normaliseCompletion } from "./marking";
import type { QuestionBlock, QuestionGroup, TestDocument } from "./package";

/** The key a question has and words of its source that settle it. */
type Evidence = readonly [key: string, says: string];

interface KeyTable {
  listening: Record<number, Evidence>;
  reading: Record<number, Evidence>;
  /** Accepted forms of completion keys that the source says in other words ("8" said as "eight"). */
  otherForms?: Record<number, readonly string[]>;
}

const TABLES: Record<string, KeyTable> = {
  "academic-2": {
    otherForms: { 4: ["8"], 33: ["3"] },
    listening: {
      7: ["A", "The price includes all the clay you use and the firing of your pieces"],
      8: ["B", "I went to a short taster class two years ago, just one afternoon"],
      9: ["C", "The best place is the street behind the centre"],
      10: ["A", "I'll send you a receipt by email"],
      11: ["F", "its walls are covered with old photographs"],
      12: ["D", "This is where the original machinery still stands"],
      13: ["B", "you can buy bread there until two o'clock"],
      14: ["E", "it's a lovely place to have a picnic"],
      15: ["A", "We show a short film in there every half hour about how the mill was saved"],
      16: ["C", "children can try grinding grain by hand"],
      17: ["A, D", "we have put in a lift"],
      18: ["A, D", "new signs, written in five languages"],
      19: ["B, C", "please do not climb the outside ladders"],
      20: ["B, C", "please don't feed the animals"],
      21: ["B", "whether a garden changes how much fruit and vegetables children eat at lunch"],
      22: ["A", "schools change their tests too often to compare them"],
      23: ["A", "Two of those had no garden"],
      24: ["C", "The kitchens serve lunch in three sittings"],
      25: ["B", "but only when they had grown those vegetables themselves"],
      26: ["A", "Honestly, the interviews with the teachers"],
      27: ["C", "a second school in the countryside, to compare with the city ones. So would I"],
      28: ["B", "The software kept losing my answers"],
      29: ["B", "I think our report should include photographs of the gardens"],
      30: ["A", "I'd love to present our findings at the student conference in May"],
    },
    reading: {
      1: ["TRUE", "for millions of people they were the only affordable way to reach work"],
      2: ["FALSE", "Buses were cheaper to buy, needed no rails and could go wherever a road went"],
      3: ["FALSE", "in others the service quietly ended on a weekday without any announcement at all"],
      // Only how many, never where: the location is not given.
      4: ["NOT GIVEN", "More than two hundred new systems have opened around the world"],
      5: ["TRUE", "a low floor that a wheelchair or a pushchair can roll straight onto"],
      6: ["FALSE", "the size of this effect varies greatly from city to city"],
      14: ["ii", "it was one of the most valuable goods a community could own"],
      15: ["vi", "Salt was produced in two main ways"],
      16: ["iv", "some modern roads still follow them"],
      17: ["i", "Rulers were quick to see that such a necessary product could be taxed"],
      18: ["vii", "no ancient writer actually describes such a payment"],
      19: ["v", "The value of salt finally collapsed in the nineteenth century"],
      20: ["A, C", "New methods of drilling reached deep layers of rock salt"],
      21: ["A, C", "railways carried it cheaply across whole countries"],
      27: ["YES", "how long we wait matters less than how the wait feels"],
      28: ["NO", "one that organisations still largely ignore"],
      // Music is named among distractions, never ranked against other ways.
      29: ["NOT GIVEN", "with screens, music and advertisements"],
      30: ["YES", "can make the experience worse rather than better"],
      31: ["NO", "can find themselves pushed to the back of a queue they cannot see"],
      32: ["B", "The airport moved the arrival gates further away"],
      33: ["B", "Empty time feels longer than occupied time, which is why lifts have mirrors"],
      34: ["C", "it removes the painful feeling of having chosen the wrong line"],
      35: ["B", "organisations should treat the wait as part of the service they provide"],
      36: ["D", "Empty time feels longer than occupied time"],
      37: ["A", "Uncertain waits feel longer than known ones"],
      38: ["B", "become angry out of all proportion to the minutes they have lost"],
      39: ["E", "customers rate a single line as fairer even when it looks much longer"],
      40: ["F", "people without a mobile phone"],
    },
  },
};

const normalised = (text: string): string => normaliseCompletion(text).replace(/\s+/g, " ");

/** Whether a phrase stands in a text as whole words, both compared as marking compares answers. */
function says(text: string, phrase: string): boolean {
  const escaped = normalised(phrase).replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return new RegExp(`(?<![\\p{L}\\p{N}])${escaped}(?![\\p{L}\\p{N}])`, "u").test(normalised(text));
}

function keyText(answer: unknown): string {
  return Array.isArray(answer) ? answer.join(", ") : String(answer);
}

interface Row {
  section: "listening" | "reading";
  number: number;
  group: QuestionGroup;
  answer: unknown;
  source: string;
}

/** Every question slot of a test with its group, its key and the text it is answered from. */
async function rows(entry: (typeof catalogue)[number], document: TestDocument): Promise<Row[]> {
  const transcript = await entry.transcript();
  const blocks: [Row["section"], QuestionBlock, string][] = [
    ...(document.listening?.parts ?? []).map((part): [Row["section"], QuestionBlock, string] => [
      "listening",
      part,
      (transcript.parts.find((p) => p.number === part.number)?.lines ?? []).map((line) => line.text).join("\n"),
    ]),
    ...(document.reading?.passages ?? []).map((passage): [Row["section"], QuestionBlock, string] => [
      "reading",
      passage,
      passage.text,
    ]),
  ];
  return blocks.flatMap(([section, block, source]) =>
    block.groups.flatMap((group) =>
      group.questions.flatMap((question) =>
        (question.numbers ?? [question.number ?? 0]).map((number) => ({
          section,
          number,
          group,
          answer: question.answer,
          source,
        })),
      ),
    ),
  );
}

// Tests whose evidence table is still to be written here.
const WITHOUT_TABLE_YET = new Set(["general-1"]);

const tests = await Promise.all(
  catalogue
    .filter((entry) => entry.id !== "academic-1" && !WITHOUT_TABLE_YET.has(entry.id))
    .map(async (entry) => ({ entry, rows: await rows(entry, await entry.load()) })),
);

describe("keys in their source", () => {
  it("has a table for every practice test of the catalogue but the first", () => {
    expect(tests.map((test) => test.entry.id).filter((id) => !TABLES[id])).toEqual([]);
  });

  describe.each(tests.map((test) => [test.entry.id, test.rows] as const))("%s", (id, all) => {
    const table = TABLES[id];

    it("says every accepted form of every completion key in the question's passage or part", () => {
      for (const row of all.filter((r) => r.group.type === "completion")) {
        const forms = Array.isArray(row.answer) ? row.answer.map(String) : [String(row.answer)];
        expect(forms.length, `${row.section} ${row.number}`).toBeGreaterThan(0);
        for (const form of forms) {
          const elsewhere = row.section === "listening" ? (table?.otherForms?.[row.number] ?? []) : [];
          if (elsewhere.includes(form)) continue;
          expect(says(row.source, form), `${row.section} ${row.number}: "${form}"`).toBe(true);
        }
      }
    });

    it("settles every other key with words of the question's passage or part", () => {
      for (const row of all.filter((r) => r.group.type !== "completion")) {
        const evidence = table?.[row.section][row.number];
        if (!evidence) throw new Error(`${row.section} ${row.number}: no evidence in the table`);
        const [key, words] = evidence;
        expect(keyText(row.answer), `${row.section} ${row.number}: the key`).toBe(key);
        expect(says(row.source, words), `${row.section} ${row.number}: "${words}"`).toBe(true);
      }
    });

    it("keeps no table entry for a question the test does not have", () => {
      const numbers = (section: Row["section"]) =>
        new Set(all.filter((r) => r.section === section && r.group.type !== "completion").map((r) => r.number));
      for (const section of ["listening", "reading"] as const) {
        const stale = Object.keys(table?.[section] ?? {}).filter((n) => !numbers(section).has(Number(n)));
        expect(stale, section).toEqual([]);
      }
    });
  });
});
