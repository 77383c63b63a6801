// "Academic Practice Test 1": the built-in practice test, written for this
// application. The Listening keys are said in the recordings (see transcript.ts),
// the Reading completion keys stand in the passages, and the Task 1 chart and
// its `chart_data` are both made from chart-data.json; academic1.test.ts checks
// all of this.

import type { TestDocument } from "../package";
import chart from "./chart-data.json";

export interface ChartSeries {
  name: string;
  values: number[];
}

export interface ChartData {
  title: string;
  subtitle: string;
  unit: string;
  years: number[];
  series: ChartSeries[];
}

export const task1Chart: ChartData = chart;

/** The plain-text account of the chart that goes to the writing assessor with the task. */
export function chartDataText(data: ChartData): string {
  const rows = data.series.map(
    (series) =>
      `${series.name}: ` + series.values.map((value, index) => `${data.years[index] ?? "?"} ${value}`).join(", ") + ".",
  );
  return [
    `Line graph titled "${data.title}". ${data.subtitle}, in ${data.unit}, for the years ${data.years.join(", ")}.`,
    ...rows,
  ].join("\n");
}

const paragraphs = (...items: string[]): string => items.join("\n\n");

const CHOOSE_ABC = "Choose the correct letter, A, B or C.";

export const academic1: TestDocument = {
  title: "Academic Practice Test 1",
  variant: "academic",
  description: "A full Academic practice test in Listening, Reading and Writing, written for Corvantel.",

  listening: {
    minutes: 22,
    review_minutes: 2,
    parts: [
      {
        number: 1,
        title: "Booking a bicycle repair",
        audio: "part1.ogg",
        groups: [
          {
            type: "completion",
            instructions: "Complete the form below. Write NO MORE THAN TWO WORDS for each answer.",
            word_limit: 2,
            context: [
              "# Riverside Cycles: repair booking",
              "Customer: Daniel {{1}}",
              "Type of bicycle: {{2}} bike",
              "Colour of frame: {{3}}",
              "Problem: the {{4}} slips when going uphill",
              "Also fit: a new {{5}}",
              "Ready to collect on: {{6}}",
            ].join("\n"),
            questions: [
              { number: 1, prompt: "Customer: Daniel ____", answer: "Farrant" },
              { number: 2, prompt: "Type of bicycle: ____ bike", answer: "folding" },
              { number: 3, prompt: "Colour of frame: ____", answer: "dark green" },
              { number: 4, prompt: "Problem: the ____ slips when going uphill", answer: "chain" },
              { number: 5, prompt: "Also fit: a new ____", answer: "saddle" },
              { number: 6, prompt: "Ready to collect on: ____", answer: "Thursday" },
            ],
          },
          {
            type: "completion",
            instructions: "Complete the notes below. Write NO MORE THAN TWO WORDS AND/OR A NUMBER for each answer.",
            word_limit: 2,
            context: [
              "# Notes",
              "- Price of a service with a student discount: £{{7}}",
              "- Leave the bike at the door in the {{8}}",
              "- Every service includes a free check of the {{9}}",
              "- Payment by card or {{10}}",
            ].join("\n"),
            questions: [
              { number: 7, prompt: "Price of a service with a student discount: £____", answer: ["65", "£65"] },
              { number: 8, prompt: "Leave the bike at the door in the ____", answer: "car park" },
              { number: 9, prompt: "Every service includes a free check of the ____", answer: "lights" },
              { number: 10, prompt: "Payment by card or ____", answer: "bank transfer" },
            ],
          },
        ],
      },
      {
        number: 2,
        title: "A new riverside park",
        audio: "part2.ogg",
        groups: [
          {
            type: "single_choice",
            instructions: CHOOSE_ABC,
            options: [
              { key: "A", text: "a railway yard" },
              { key: "B", text: "a paper factory" },
              { key: "C", text: "a car park" },
            ],
            questions: [{ number: 11, prompt: "Before the park was created, the land was used as", answer: "B" }],
          },
          {
            type: "single_choice",
            options: [
              { key: "A", text: "Cleaning the soil took longer than planned." },
              { key: "B", text: "There was not enough money." },
              { key: "C", text: "Part of the site was flooded." },
            ],
            questions: [{ number: 12, prompt: "Why was the opening of the park delayed?", answer: "C" }],
          },
          {
            type: "single_choice",
            options: [
              { key: "A", text: "attract wild birds." },
              { key: "B", text: "store water during storms." },
              { key: "C", text: "give schools a place to visit." },
            ],
            questions: [{ number: 13, prompt: "The wetland area was designed mainly to", answer: "B" }],
          },
          {
            type: "single_choice",
            options: [
              { key: "A", text: "keep their dogs on a lead" },
              { key: "B", text: "take their rubbish to the main gate" },
              { key: "C", text: "stay on the paths by the river" },
            ],
            questions: [{ number: 14, prompt: "What does the speaker ask visitors to do?", answer: "C" }],
          },
          {
            type: "matching",
            instructions:
              "What can visitors find at each of the following places in the park? Choose SIX answers from the box and write the correct letter, A–H, next to Questions 15–20.",
            options: [
              { key: "A", text: "a café" },
              { key: "B", text: "bicycle hire" },
              { key: "C", text: "an exhibition" },
              { key: "D", text: "a children’s play area" },
              { key: "E", text: "picnic tables" },
              { key: "F", text: "a place to watch birds" },
              { key: "G", text: "toilets" },
              { key: "H", text: "an outdoor stage" },
            ],
            questions: [
              { number: 15, prompt: "the main gate", answer: "B" },
              { number: 16, prompt: "the old mill", answer: "C" },
              { number: 17, prompt: "the boathouse", answer: "A" },
              { number: 18, prompt: "the stepping stones", answer: "F" },
              { number: 19, prompt: "the orchard", answer: "E" },
              { number: 20, prompt: "the east meadow", answer: "H" },
            ],
          },
        ],
      },
      {
        number: 3,
        title: "A student research project",
        audio: "part3.ogg",
        groups: [
          {
            type: "multi_choice",
            instructions: "Choose TWO letters, A–E.",
            questions: [
              {
                numbers: [21, 22],
                prompt: "Which TWO problems did the students have while collecting their data?",
                options: [
                  { key: "A", text: "The scales gave wrong readings." },
                  { key: "B", text: "The canteen staff were unwilling to help." },
                  { key: "C", text: "Too few students answered the questionnaire." },
                  { key: "D", text: "The canteen changed its menu." },
                  { key: "E", text: "Some of their records were lost." },
                ],
                answer: ["A", "D"],
              },
            ],
          },
          {
            type: "single_choice",
            instructions: CHOOSE_ABC,
            options: [
              { key: "A", text: "Their tutor suggested it." },
              { key: "B", text: "They had read a newspaper article about it." },
              { key: "C", text: "One of them had noticed the problem at work." },
            ],
            questions: [{ number: 23, prompt: "Why did the students choose food waste as their topic?", answer: "C" }],
          },
          {
            type: "single_choice",
            options: [
              { key: "A", text: "the amount of bread that was thrown away" },
              { key: "B", text: "the amount of waste from the salad bar" },
              { key: "C", text: "the waste produced at weekends" },
            ],
            questions: [{ number: 24, prompt: "What surprised the students most in their results?", answer: "A" }],
          },
          {
            type: "single_choice",
            options: [
              { key: "A", text: "The conclusions are not supported by the data." },
              { key: "B", text: "The study covered too short a period." },
              { key: "C", text: "It does not include enough charts." },
            ],
            questions: [
              { number: 25, prompt: "What does the tutor see as the main weakness of the report?", answer: "B" },
            ],
          },
          {
            type: "single_choice",
            options: [
              { key: "A", text: "interview the canteen manager" },
              { key: "B", text: "repeat the survey next term" },
              { key: "C", text: "present their results to the student union" },
            ],
            questions: [{ number: 26, prompt: "What will the students do next?", answer: "A" }],
          },
          {
            type: "matching",
            instructions:
              "What does the tutor say about each section of the students’ report? Choose FOUR answers from the box and write the correct letter, A–F, next to Questions 27–30.",
            options: [
              { key: "A", text: "needs more detail" },
              { key: "B", text: "should be shorter" },
              { key: "C", text: "should be moved to an appendix" },
              { key: "D", text: "is well organised" },
              { key: "E", text: "contains an error in the figures" },
              { key: "F", text: "needs references to other studies" },
            ],
            questions: [
              { number: 27, prompt: "Introduction", answer: "B" },
              { number: 28, prompt: "Method", answer: "A" },
              { number: 29, prompt: "Results", answer: "E" },
              { number: 30, prompt: "Discussion", answer: "F" },
            ],
          },
        ],
      },
      {
        number: 4,
        title: "How honeybees control heat",
        audio: "part4.ogg",
        groups: [
          {
            type: "completion",
            instructions: "Complete the notes below. Write ONE WORD ONLY for each answer.",
            word_limit: 1,
            context: [
              "# How honeybees control heat",
              "## The brood nest",
              "- Eggs and larvae need a temperature of about 32–36 °C",
              "- Bees raised too cool become adults with a poor {{31}}",
              "## Warming the nest",
              "- Workers produce heat by shivering their flight {{32}}",
              "- Heater bees climb into empty {{33}} among the larvae",
              "- The fuel for shivering is {{34}}",
              "## Cooling the nest",
              "- Bees fan their wings at the {{35}} of the hive",
              "- Foragers spread {{36}} over the comb",
              "- Evaporation works like {{37}} in humans",
              "- On very hot days bees gather on the outside of the hive: this is called {{38}}",
              "## Why it matters",
              "- The colony responds to heat without a {{39}}",
              "- Engineers have used these ideas when designing {{40}} systems for buildings",
            ].join("\n"),
            questions: [
              { number: 31, prompt: "Bees raised too cool become adults with a poor ____", answer: "memory" },
              { number: 32, prompt: "Workers produce heat by shivering their flight ____", answer: "muscles" },
              { number: 33, prompt: "Heater bees climb into empty ____ among the larvae", answer: "cells" },
              { number: 34, prompt: "The fuel for shivering is ____", answer: "honey" },
              { number: 35, prompt: "Bees fan their wings at the ____ of the hive", answer: "entrance" },
              { number: 36, prompt: "Foragers spread ____ over the comb", answer: "water" },
              { number: 37, prompt: "Evaporation works like ____ in humans", answer: "sweating" },
              { number: 38, prompt: "Bees gathering on the outside of the hive is called ____", answer: "bearding" },
              { number: 39, prompt: "The colony responds to heat without a ____", answer: "leader" },
              {
                number: 40,
                prompt: "Engineers have used these ideas when designing ____ systems",
                answer: "ventilation",
              },
            ],
          },
        ],
      },
    ],
  },

  reading: {
    minutes: 60,
    passages: [
      {
        number: 1,
        title: "A short history of the pencil",
        text: paragraphs(
          "Few objects are as ordinary as the pencil. It sits in kitchen drawers and school bags, behind the ears of carpenters and in the pockets of engineers, and most of us have used hundreds without giving them a thought. Yet the pencil has a long and surprisingly eventful history, and even its everyday name is misleading. We still speak of pencil ‘lead’, but no pencil has ever contained lead. The dark core is made of graphite, a soft form of carbon.",
          "The story usually begins in the valley of Borrowdale, in the north-west of England, some time in the sixteenth century. According to local tradition, a storm uprooted a tree and exposed a deposit of a black, shiny substance beneath it. It was unusually pure and solid, and it left a clear grey mark on whatever it touched. The first people to make use of it were local shepherds, who marked their sheep with it to show which flock each animal belonged to. Nobody at the time understood what the material was. Because it looked rather like lead and left a similar mark, it was taken to be a kind of lead ore and given the Latin name plumbago, meaning ‘lead-like ore’. The mistake was not corrected until the late eighteenth century, when chemists showed that the substance was in fact carbon and renamed it graphite, from the Greek word meaning ‘to write’.",
          "Graphite is too soft and brittle to hold in the hand for long, so early users cut it into sticks and wrapped them in string or sheepskin. Later, craftsmen began to push the sticks into hollowed-out pieces of wood, and the wooden pencil was born. Demand grew quickly, among artists as well as traders who needed to mark their goods, and the Borrowdale deposit became extremely valuable. For long periods the mine was opened for only a few weeks a year, to keep prices high, and it is said that miners were searched at the end of every shift to make sure that none of the precious material left the valley in their pockets. Stealing graphite eventually became a serious crime under English law.",
          "Elsewhere in Europe, pencil makers had to manage without such pure graphite. In the 1790s France was at war with Britain and could no longer import it, and the French government asked Nicolas-Jacques Conté, a painter and inventor, to find an alternative. Conté’s solution, patented in 1795, was to grind lower-quality graphite into a powder, mix it with clay and water, press the mixture into thin rods and bake them in a kiln. The method had an advantage that nobody had foreseen: by changing the proportion of clay, makers could control how hard the finished core was. More clay gave a harder core and a lighter line; less clay gave a softer core and a darker line. The letters and numbers printed on pencils today, such as HB or 2B, grew out of this discovery, although manufacturers have never fully agreed on exactly what each grade means.",
          "The wooden case changed too. Early cases were made by hand, by cutting a groove in one strip of wood, laying the core inside and gluing a second strip on top. In the nineteenth century, factories in Germany and the United States developed machines that could cut the grooves, insert the cores and shape the finished pencils at great speed. Makers experimented with many kinds of timber, but cedar became the favourite. It was not cheap, but it is soft and straight-grained, so it can be sharpened cleanly with a knife without splitting, and it has a pleasant smell. When supplies of the best cedar began to run out in the early twentieth century, some manufacturers bought up old fences and barns made of it in order to reuse the wood.",
          "By the end of the nineteenth century there were hundreds of brands, and manufacturers looked for ways to stand out. One maker began painting its pencils bright yellow, a colour then associated with luxury, and the idea was so widely copied that yellow is still the most common colour for pencils in North America. Another change was the eraser. A pencil with a small rubber fixed to one end was patented in the United States in 1858, and it soon became the standard there. In much of Europe, however, pencils are still usually sold without one, on the grounds that a separate eraser is more convenient and lasts longer.",
          "Despite the arrival of ballpoint pens, typewriters and computers, the pencil has never gone out of use, and billions are still made every year. Its advantages are simple but hard to match: a pencil works in freezing temperatures and at any angle, it needs no ink that might dry up or leak, and its marks can be rubbed out. For a designer sketching an idea, a carpenter marking a cut or a student filling in an answer sheet, the pencil remains, in its quiet way, a remarkably good piece of technology.",
        ),
        groups: [
          {
            type: "tfng",
            instructions:
              "Do the following statements agree with the information given in Reading Passage 1? Choose TRUE if the statement agrees with the information, FALSE if the statement contradicts the information, or NOT GIVEN if there is no information on this.",
            questions: [
              {
                number: 1,
                prompt: "The graphite found at Borrowdale was first used to mark animals.",
                answer: "TRUE",
                explanation:
                  "Paragraph 2: ‘The first people to make use of it were local shepherds, who marked their sheep with it.’",
              },
              {
                number: 2,
                prompt: "The people who first used graphite knew that it was not a form of lead.",
                answer: "FALSE",
                explanation:
                  "Paragraph 2: it ‘was taken to be a kind of lead ore’, and the mistake was not corrected until the late eighteenth century.",
              },
              {
                number: 3,
                prompt: "The miners at Borrowdale were better paid than other miners in England.",
                answer: "NOT GIVEN",
                explanation:
                  "Paragraph 3 says that miners were searched at the end of every shift, but nothing is said about their pay.",
              },
              {
                number: 4,
                prompt: "Conté’s method allowed makers to produce pencils of different hardness.",
                answer: "TRUE",
                explanation:
                  "Paragraph 4: ‘by changing the proportion of clay, makers could control how hard the finished core was.’",
              },
              {
                number: 5,
                prompt: "Conté developed his method partly because of a war.",
                answer: "TRUE",
                explanation:
                  "Paragraph 4: France ‘was at war with Britain and could no longer import’ graphite, so the government asked Conté to find an alternative.",
              },
              {
                number: 6,
                prompt: "Cedar was used for pencil cases because it was the cheapest wood available.",
                answer: "FALSE",
                explanation:
                  "Paragraph 5: cedar ‘was not cheap’; it was chosen because it sharpens cleanly without splitting and smells pleasant.",
              },
              {
                number: 7,
                prompt: "The first pencil with an eraser attached was invented by an artist.",
                answer: "NOT GIVEN",
                explanation:
                  "Paragraph 6 gives the country and the year of the patent (the United States, 1858) but says nothing about who the inventor was.",
              },
            ],
          },
          {
            type: "completion",
            instructions: "Complete the notes below. Choose ONE WORD ONLY from the passage for each answer.",
            word_limit: 1,
            context: [
              "# The history of the pencil",
              "## Graphite",
              "- found at Borrowdale in the sixteenth century",
              "- at first thought to be a kind of lead and called {{8}}",
              "- early sticks were wrapped in string or {{9}}",
              "## Conté’s method (1795)",
              "- powdered graphite was mixed with {{10}} and water",
              "- the rods were baked in a {{11}}",
              "## Later developments",
              "- the favourite wood for the case: {{12}}",
              "- the most common colour in North America: {{13}}",
            ].join("\n"),
            questions: [
              {
                number: 8,
                prompt: "at first thought to be a kind of lead and called ____",
                answer: "plumbago",
                explanation: "Paragraph 2: because it looked like lead, it was ‘given the Latin name plumbago’.",
              },
              {
                number: 9,
                prompt: "early sticks were wrapped in string or ____",
                answer: "sheepskin",
                explanation: "Paragraph 3: early users ‘cut it into sticks and wrapped them in string or sheepskin’.",
              },
              {
                number: 10,
                prompt: "powdered graphite was mixed with ____ and water",
                answer: "clay",
                explanation:
                  "Paragraph 4: Conté would ‘grind lower-quality graphite into a powder, mix it with clay and water’.",
              },
              {
                number: 11,
                prompt: "the rods were baked in a ____",
                answer: "kiln",
                explanation: "Paragraph 4: the mixture was pressed ‘into thin rods’ and baked ‘in a kiln’.",
              },
              {
                number: 12,
                prompt: "the favourite wood for the case: ____",
                answer: "cedar",
                explanation:
                  "Paragraph 5: ‘Makers experimented with many kinds of timber, but cedar became the favourite.’",
              },
              {
                number: 13,
                prompt: "the most common colour in North America: ____",
                answer: "yellow",
                explanation: "Paragraph 6: ‘yellow is still the most common colour for pencils in North America.’",
              },
            ],
          },
        ],
      },
      {
        number: 2,
        title: "Cities that breathe",
        text: paragraphs(
          "A  On a still summer night, the centre of a large city can be several degrees warmer than the fields around it. Streets, roofs and car parks absorb the sun’s energy during the day and release it slowly after dark, while traffic, air-conditioning units and factories add heat of their own. Climate scientists call this the urban heat island. It is not merely a matter of comfort: during heatwaves, death rates rise most sharply in the hottest parts of cities, and the same still air that holds the heat also traps exhaust fumes and dust. As cities grow larger and summers grow hotter, the problem is becoming more serious every decade.",
          "B  Part of the explanation lies in the materials that cities are built from. Concrete, brick and asphalt store far more heat than soil or grass, and because they are dry, they cannot cool themselves by evaporation as plants and damp ground do. The shape of a city matters as well. Tall buildings along narrow streets form what researchers call ‘urban canyons’, which trap the heat given off by their walls and block the breezes that would otherwise carry warm air away. In effect, a dense city centre is both a storage heater and a windbreak.",
          "C  None of this would have surprised the builders of earlier centuries. In the hot, dry regions of the Middle East and South Asia, houses were traditionally built around shaded courtyards and topped with tall towers known as wind catchers, which capture the breeze above the rooftops and direct it down into the rooms below. Streets were kept narrow and winding so that they stayed in shade for most of the day. Many of these techniques fell out of use in the twentieth century, when cheap electricity and air conditioning made it possible to cool any building, whatever its design. Today, architects and engineers are studying them again.",
          "D  Some cities have gone further and begun to plan for the movement of air itself. The approach is usually traced back to a city in southern Germany that lies in a deep valley and once suffered from some of the worst air quality in the country. In the 1970s its planners mapped the routes along which cool air flowed down from the surrounding hills at night, and they began to protect these routes from development. Buildings that would have blocked a corridor were refused permission, and wide, tree-lined roads were laid out in the direction of the flow. The city now publishes a climate atlas, which planners in other countries have used as a model.",
          "E  Trees and green spaces are the most familiar tool. A mature tree shades the ground beneath it and releases water vapour through its leaves, and a well-planted street can be noticeably cooler than a bare one on a summer afternoon. Green roofs, covered in low plants, reduce the heat absorbed by buildings and slow the flow of rainwater into drains. Yet planting is not always the simple answer it appears to be. In a narrow street lined with tall buildings, a dense row of trees can form a roof of leaves that stops polluted air from escaping, so that the air at pavement level becomes dirtier than it was before.",
          "F  One difficulty is that moving air is invisible, and until recently it was very hard to measure across a whole city. Official weather stations are usually placed at airports, well away from the areas where most people live. This is changing. Cheap sensors can now be fixed to lamp posts and bus shelters, and some cities have recruited volunteers to carry small monitors on their bicycles. Combined with computer models of wind flow, these data allow planners to test how a proposed tower block would affect the air in the streets around it before a single foundation is dug.",
          "G  Even so, designing a city that breathes is slow work. A ventilation corridor protects nothing if a single large building is placed across it, and the benefits of a tree-planting scheme may not be felt for twenty years. Decisions about land are made by many different owners and authorities, often with competing priorities such as housing and transport. Researchers argue that the cities which will cope best with the summers ahead are those that treat air as a shared resource, like water or open space, and plan for it over decades rather than one project at a time.",
        ),
        groups: [
          {
            type: "matching",
            instructions:
              "Reading Passage 2 has seven paragraphs, A–G. Choose the correct heading for each paragraph from the list of headings below.",
            options: [
              { key: "i", text: "Better ways of collecting information" },
              { key: "ii", text: "Older building methods attract new interest" },
              { key: "iii", text: "The rising cost of cooling buildings" },
              { key: "iv", text: "A growing threat to health as well as comfort" },
              { key: "v", text: "A task that requires long-term thinking" },
              { key: "vi", text: "How the materials and shape of a city hold heat" },
              { key: "vii", text: "Why residents oppose new parks" },
              { key: "viii", text: "A common remedy with an unexpected drawback" },
              { key: "ix", text: "Protecting the routes taken by cool air" },
            ],
            questions: [
              { number: 14, prompt: "Paragraph A", answer: "iv" },
              { number: 15, prompt: "Paragraph B", answer: "vi" },
              { number: 16, prompt: "Paragraph C", answer: "ii" },
              { number: 17, prompt: "Paragraph D", answer: "ix" },
              { number: 18, prompt: "Paragraph E", answer: "viii" },
              { number: 19, prompt: "Paragraph F", answer: "i" },
              { number: 20, prompt: "Paragraph G", answer: "v" },
            ],
          },
          {
            type: "completion",
            instructions: "Complete the summary below. Choose NO MORE THAN TWO WORDS from the passage for each answer.",
            word_limit: 2,
            context: [
              "# Learning to work with the air",
              "Builders in hot, dry regions once used shaded courtyards and tall towers called {{21}} to bring breezes into their houses. More recently, planners in one German city mapped the routes taken by cool air coming down from the {{22}} at night, and protected those routes from new buildings. The city’s {{23}} has since been used as a model by planners in other countries.",
            ].join("\n"),
            questions: [
              {
                number: 21,
                prompt: "tall towers called ____",
                answer: "wind catchers",
                explanation:
                  "Paragraph C: houses were ‘topped with tall towers known as wind catchers, which capture the breeze’.",
              },
              {
                number: 22,
                prompt: "cool air coming down from the ____ at night",
                answer: ["surrounding hills", "hills"],
                explanation:
                  "Paragraph D: planners mapped ‘the routes along which cool air flowed down from the surrounding hills at night’.",
              },
              {
                number: 23,
                prompt: "The city’s ____ has since been used as a model",
                answer: "climate atlas",
                explanation:
                  "Paragraph D: ‘The city now publishes a climate atlas, which planners in other countries have used as a model.’",
              },
            ],
          },
          {
            type: "single_choice",
            instructions: CHOOSE_ABC,
            options: [
              { key: "A", text: "It is mainly caused by traffic." },
              { key: "B", text: "Its effects on health are worst in the hottest districts." },
              { key: "C", text: "It is strongest in the middle of the day." },
            ],
            questions: [
              {
                number: 24,
                prompt: "What does the writer say about the urban heat island in paragraph A?",
                answer: "B",
                explanation:
                  "Paragraph A: ‘during heatwaves, death rates rise most sharply in the hottest parts of cities’. Traffic is only one of several sources of heat, and the heat is released ‘after dark’.",
              },
            ],
          },
          {
            type: "single_choice",
            options: [
              { key: "A", text: "They were too expensive to build." },
              { key: "B", text: "Air conditioning made them seem unnecessary." },
              { key: "C", text: "They did not suit the size of modern cities." },
            ],
            questions: [
              {
                number: 25,
                prompt: "Why did traditional ways of cooling buildings fall out of use?",
                answer: "B",
                explanation:
                  "Paragraph C: they fell out of use ‘when cheap electricity and air conditioning made it possible to cool any building, whatever its design’.",
              },
            ],
          },
          {
            type: "single_choice",
            options: [
              { key: "A", text: "have the largest number of green roofs." },
              { key: "B", text: "plan for the movement of air over many years." },
              { key: "C", text: "give all decisions about land to one authority." },
            ],
            questions: [
              {
                number: 26,
                prompt: "According to researchers, the cities best prepared for hotter summers will be those that",
                answer: "B",
                explanation:
                  "Paragraph G: the cities that will cope best are ‘those that treat air as a shared resource … and plan for it over decades rather than one project at a time’.",
              },
            ],
          },
        ],
      },
      {
        number: 3,
        title: "Does boredom have a purpose?",
        text: paragraphs(
          "Boredom has a poor reputation. We speak of being ‘bored to death’ and treat a bored child as a problem to be solved, usually with a screen. Philosophers have called it a sickness of the soul, and psychologists have linked a tendency to become bored easily with overeating, gambling and poor performance at school and at work. It is hardly surprising, then, that modern life seems designed to abolish it. With a phone in every pocket, few of us need to endure even a minute of waiting in a queue without something to look at. But a growing number of researchers are asking whether, in getting rid of boredom, we might be losing something useful.",
          "The first difficulty is deciding what boredom actually is. It is not the same as having nothing to do: people can be bored in the middle of a busy meeting and perfectly content sitting alone on a train. Most researchers now describe it as the unpleasant feeling of wanting to be engaged in something satisfying and being unable to find it. The bored person’s attention has nowhere to settle. In this sense boredom resembles pain or hunger, which are also unpleasant but which exist for good reason: they tell us that something needs to change.",
          "This is the core of what is sometimes called the functional view of boredom. On this account, boredom is a signal that our current activity is no longer worth our time, and a push to go and find a better one. I find this persuasive. An animal that never grew tired of an unrewarding activity would waste much of its life on it; a capacity for boredom would help it to move on. Seen this way, the feeling is not a fault in our make-up but part of what keeps us exploring.",
          "The best-known evidence for a benefit comes from experiments on creativity. In one widely reported study, volunteers were first given a deliberately dull task, copying numbers out of a telephone directory for a quarter of an hour, and were then asked to think of as many uses as possible for a pair of plastic cups. They came up with more ideas, and more original ones, than volunteers who had skipped the dull task. A group who had simply read the numbers, rather than copying them out, did better still. The researchers suggested that boredom sets the mind wandering, and that a wandering mind makes unexpected connections.",
          "Such findings have been enthusiastically taken up by writers who urge parents to let their children be bored. I am more cautious. Several later attempts to repeat the experiments have produced weaker results, and some have found no effect at all. Moreover, a quarter of an hour of tedium in a laboratory is a long way from the hours of empty time that some children, and many adults, live through. It seems likely that a short spell of boredom can be useful, but it does not follow that more boredom is better.",
          "Indeed, there is good evidence that long-lasting boredom is harmful. People who are bored for much of the time, at work or in retirement, report lower wellbeing, and in one survey of factory workers, those who described their jobs as the most boring were also the most likely to take time off sick. Prisoners held alone for long periods describe boredom as one of the hardest parts of their punishment. Whatever the value of a brief, uncomfortable pause, chronic boredom does far more harm than good.",
          "What matters, perhaps, is what we do with the signal. Boredom pushes us to look for something more engaging, but it does not tell us where to look. The response that requires least effort, reaching for a phone, removes the discomfort quickly, but research on smartphone use suggests that it rarely satisfies for long, and people often report feeling more bored after a session of aimless scrolling than before it. The phone does not so much cure boredom as interrupt it, leaving the underlying need unmet.",
          "None of this means that we should seek out boredom for its own sake. But it may be worth tolerating it for a little longer than we usually do, and treating it as a question rather than an emergency: what would I rather be doing? Answered honestly, that question can lead somewhere worthwhile. For the writer, the scientist and the child alike, the moment of restless emptiness may be less an enemy than a starting point.",
        ),
        groups: [
          {
            type: "ynng",
            instructions:
              "Do the following statements agree with the views of the writer in Reading Passage 3? Choose YES if the statement agrees with the views of the writer, NO if the statement contradicts the views of the writer, or NOT GIVEN if it is impossible to say what the writer thinks about this.",
            questions: [
              {
                number: 27,
                prompt: "The functional view of boredom is convincing.",
                answer: "YES",
                explanation:
                  "Paragraph 3: after describing the functional view, the writer says ‘I find this persuasive.’",
              },
              {
                number: 28,
                prompt: "Later studies have confirmed the results of the creativity experiments.",
                answer: "NO",
                explanation:
                  "Paragraph 5: ‘Several later attempts to repeat the experiments have produced weaker results, and some have found no effect at all.’",
              },
              {
                number: 29,
                prompt: "Boredom is experienced in the same way in all cultures.",
                answer: "NOT GIVEN",
                explanation: "The writer never compares how boredom is experienced in different cultures.",
              },
              {
                number: 30,
                prompt: "Long periods of boredom are bad for people.",
                answer: "YES",
                explanation:
                  "Paragraph 6: ‘there is good evidence that long-lasting boredom is harmful’ and ‘chronic boredom does far more harm than good’.",
              },
              {
                number: 31,
                prompt: "Reaching for a phone is a good way of dealing with boredom.",
                answer: "NO",
                explanation:
                  "Paragraph 7: the phone ‘rarely satisfies for long’ and ‘does not so much cure boredom as interrupt it, leaving the underlying need unmet’.",
              },
            ],
          },
          {
            type: "single_choice",
            instructions: "Choose the correct letter, A, B, C or D.",
            options: [
              { key: "A", text: "has made people more easily bored." },
              { key: "B", text: "leaves little room for boredom." },
              { key: "C", text: "has changed the way philosophers think about boredom." },
              { key: "D", text: "has made boredom more difficult to study." },
            ],
            questions: [
              {
                number: 32,
                prompt: "In the first paragraph, the writer suggests that modern life",
                answer: "B",
                explanation:
                  "Paragraph 1: ‘modern life seems designed to abolish it. With a phone in every pocket, few of us need to endure even a minute of waiting … without something to look at.’",
              },
            ],
          },
          {
            type: "single_choice",
            options: [
              { key: "A", text: "having too little to do." },
              { key: "B", text: "wanting to be absorbed in something and failing to find it." },
              { key: "C", text: "a kind of physical pain." },
              { key: "D", text: "the result of spending too much time alone." },
            ],
            questions: [
              {
                number: 33,
                prompt: "According to the second paragraph, most researchers now define boredom as",
                answer: "B",
                explanation:
                  "Paragraph 2: ‘the unpleasant feeling of wanting to be engaged in something satisfying and being unable to find it’. The paragraph says it is not the same as having nothing to do, and compares it with pain without calling it pain.",
              },
            ],
          },
          {
            type: "single_choice",
            options: [
              { key: "A", text: "to show that animals experience boredom as humans do" },
              { key: "B", text: "to illustrate how boredom could help a creature survive" },
              { key: "C", text: "to compare human and animal intelligence" },
              { key: "D", text: "to support the results of laboratory experiments" },
            ],
            questions: [
              {
                number: 34,
                prompt: "Why does the writer mention an animal in the third paragraph?",
                answer: "B",
                explanation:
                  "Paragraph 3: an animal that never tired of an unrewarding activity ‘would waste much of its life on it; a capacity for boredom would help it to move on’, which illustrates the usefulness of boredom.",
              },
            ],
          },
          {
            type: "single_choice",
            options: [
              { key: "A", text: "They were badly designed." },
              { key: "B", text: "Their results have been applied too widely." },
              { key: "C", text: "Nobody has tried to repeat them." },
              { key: "D", text: "They were carried out with children." },
            ],
            questions: [
              {
                number: 35,
                prompt: "What is the writer’s opinion of the creativity experiments in the fifth paragraph?",
                answer: "B",
                explanation:
                  "Paragraph 5: the findings were ‘enthusiastically taken up’ by writers advising parents, but a quarter of an hour in a laboratory ‘is a long way from the hours of empty time’ people live through, and ‘it does not follow that more boredom is better’.",
              },
            ],
          },
          {
            type: "matching",
            instructions: "Complete each sentence with the correct ending, A–G, below.",
            options: [
              { key: "A", text: "produced more ideas than those who had skipped the task." },
              { key: "B", text: "found it harder to concentrate on later tasks." },
              { key: "C", text: "were the most likely to take time off sick." },
              { key: "D", text: "often feel more bored afterwards than before." },
              { key: "E", text: "did even better than those who had copied them." },
              { key: "F", text: "describe boredom as one of the hardest parts of their punishment." },
              { key: "G", text: "were less likely to look for another job." },
            ],
            questions: [
              {
                number: 36,
                prompt: "Volunteers who had done a dull copying task",
                answer: "A",
                explanation:
                  "Paragraph 4: after copying numbers, volunteers ‘came up with more ideas, and more original ones, than volunteers who had skipped the dull task’.",
              },
              {
                number: 37,
                prompt: "Volunteers who had only read the numbers",
                answer: "E",
                explanation:
                  "Paragraph 4: ‘A group who had simply read the numbers, rather than copying them out, did better still.’",
              },
              {
                number: 38,
                prompt: "Factory workers who described their jobs as very boring",
                answer: "C",
                explanation:
                  "Paragraph 6: ‘those who described their jobs as the most boring were also the most likely to take time off sick’.",
              },
              {
                number: 39,
                prompt: "Prisoners held alone for long periods",
                answer: "F",
                explanation: "Paragraph 6: they ‘describe boredom as one of the hardest parts of their punishment’.",
              },
              {
                number: 40,
                prompt: "People who scroll aimlessly on their phones",
                answer: "D",
                explanation:
                  "Paragraph 7: ‘people often report feeling more bored after a session of aimless scrolling than before it’.",
              },
            ],
          },
        ],
      },
    ],
  },

  writing: {
    minutes: 60,
    tasks: [
      {
        number: 1,
        kind: "task1",
        prompt: paragraphs(
          "You should spend about 20 minutes on this task.",
          "The graph below shows the average number of hours a week that people aged 16 to 24 in one country spent on four leisure activities between 2000 and 2020.",
          "Summarise the information by selecting and reporting the main features, and make comparisons where relevant.",
          "Write at least 150 words.",
        ),
        image: "task1-chart.svg",
        chart_data: chartDataText(task1Chart),
        min_words: 150,
      },
      {
        number: 2,
        kind: "task2",
        prompt: paragraphs(
          "You should spend about 40 minutes on this task.",
          "Write about the following topic:",
          "In many countries, more and more people now work from home for at least part of the week.",
          "Do the advantages of this development outweigh the disadvantages?",
          "Give reasons for your answer and include any relevant examples from your own knowledge or experience.",
          "Write at least 250 words.",
        ),
        min_words: 250,
      },
    ],
  },
};

export default academic1;
