// Every question of a practice test can be answered from what the candidate reads
// or hears: each completion key (every accepted form) stands word for word in its
// passage or in its part's transcript (or, in Reading, is another accepted form that
// stands there with its number in figures: "2 days" for "two days"; Listening's other
// wordings are listed in the table), and every other key (a letter or a verdict)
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
  /** Accepted forms of Listening completion keys that the source says in other words ("8" said as "eight"). */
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
  "general-1": {
    otherForms: { 8: ["photo"], 38: ["60"] },
    listening: {
      11: ["D, E", "What you do need is a water bottle"],
      12: ["D, E", "please bring waterproof clothing"],
      13: ["B", "to arrive half an hour before that, at eight o’clock"],
      14: ["B", "the council is building new houses there"],
      15: ["B", "Parents must stay with their children at all times"],
      16: ["B", "The first thing to do is to call your team leader on the radio"],
      17: ["B", "The first aid post is next to the bandstand"],
      18: ["E", "this year lost property is in the sports hall"],
      19: ["C", "The recycling point is behind the cookery tent"],
      20: ["D", "the volunteers’ rest area is by the boating lake"],
      21: ["C", "A girl from last year’s course told me the managers there really take time to teach trainees"],
      22: ["B", "What really took me ages was the booking system"],
      23: ["A", "What’s missing is specific examples"],
      24: ["A, C", "the college should use the same booking software that the hotels use"],
      25: ["A, C", "What I’d like is to see more than one kind of hotel"],
      26: ["E", "That was the module I used most on the placement"],
      27: ["D", "It was much harder than it looked"],
      28: ["A", "We needed it before the placement"],
      29: ["F", "It needs new material"],
      30: ["B", "A lot of it repeated what we’d already done in food safety"],
    },
    reading: {
      1: ["D", "include a guided walk along the towpath after the talk"],
      2: ["F", "Every student must bring a registration form signed by a parent"],
      3: ["E", "the lift is out of order until the end of the month"],
      4: ["A", "the corner holds no more than twenty children"],
      5: ["C", "We meet on the first Monday of each month"],
      6: ["B", "must be booked in advance at the front desk or by telephone"],
      7: ["F", "Two qualified teachers are on hand"],
      8: ["TRUE", "Registration is free"],
      9: ["FALSE", "If you do not have a smartphone, you can buy a day pass"],
      10: ["FALSE", "any number of journeys of up to 45 minutes each"],
      // Only how many stations there are, never whether more will open.
      11: ["NOT GIVEN", "There are forty docking stations across Porthaven"],
      12: ["TRUE", "give you an extra 15 minutes free of charge to get there"],
      13: ["FALSE", "Helmets are not provided"],
      // Only the total, never who made the journeys.
      14: ["NOT GIVEN", "its bikes have been used for more than half a million journeys"],
      15: ["v", "Nobody is allowed onto the warehouse floor until they have passed the test"],
      16: ["ii", "These must be worn at all times on the warehouse floor"],
      17: ["vi", "bend your knees rather than your back"],
      18: ["iv", "their drivers cannot always see people on foot"],
      19: ["i", "If you have an accident, however small"],
      20: ["viii", "Tired workers make mistakes"],
      28: ["NO", "I suspect that they are not the main reason why people come"],
      29: ["YES", "I find these figures impressive"],
      // What is done, never what should be.
      30: ["NOT GIVEN", "Nobody pays for a repair"],
      31: ["YES", "I believe that this view underestimates them"],
      32: ["NOT GIVEN", "more than half of the volunteers were over sixty"],
      33: ["C", "they try, together, to make each object work again"],
      34: ["C", "nobody will pay for an hour of my time to fix a kettle that cost twelve pounds"],
      35: ["B", "they are more likely to look for products that can be repaired"],
      36: ["A", "because without that support several of them would have closed"],
      37: ["C", "They have skills that the rest of society has stopped valuing"],
      38: ["B", "he sends some of these customers there"],
      39: ["D", "the council now pays for the cafés’ insurance"],
      40: ["A", "you might fix the next one yourself"],
    },
  },
};

const normalised = (text: string): string => normaliseCompletion(text).replace(/\s+/g, " ");

/** Whether a phrase stands in a text as whole words, both compared as marking compares answers. */
function says(text: string, phrase: string): boolean {
  const escaped = normalised(phrase).replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return new RegExp(`(?<![\\p{L}\\p{N}])${escaped}(?![\\p{L}\\p{N}])`, "u").test(normalised(text));
}

const NUMBER_WORDS = [
  "zero",
  "one",
  "two",
  "three",
  "four",
  "five",
  "six",
  "seven",
  "eight",
  "nine",
  "ten",
  "eleven",
  "twelve",
  "thirteen",
  "fourteen",
  "fifteen",
  "sixteen",
  "seventeen",
  "eighteen",
  "nineteen",
  "twenty",
];

/** A form with its small figures written as words ("2 days" as "two days"); other words stay as they are. */
function inWords(form: string): string {
  return form.replace(/\b\d+\b/g, (figure) => NUMBER_WORDS[Number(figure)] ?? figure);
}

/**
 * Whether a Reading form the passage does not say is only another accepted form, said in the passage,
 * with its number in figures: "2 days" beside "two days". Any other difference is not allowed.
 */
function figuresOfSaidForm(form: string, forms: readonly string[], source: string): boolean {
  const words = normalised(inWords(form));
  return words !== normalised(form) && forms.some((other) => normalised(other) === words && says(source, other));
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

const tests = await Promise.all(
  catalogue
    .filter((entry) => entry.id !== "academic-1")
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
          if (row.section === "reading" && figuresOfSaidForm(form, forms, row.source)) continue;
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
