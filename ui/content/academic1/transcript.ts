// The Listening transcript of "Academic Practice Test 1": what is said in each
// recording and when each line starts. The recordings are generated from this
// document by tools/practice-audio, so the `at` times here are the times in the
// committed files. This module has no runtime imports so that the generator can
// read it on its own.

export interface TranscriptLine {
  /** The speaker's label, one of the values of the part's `speakers`. */
  speaker: string;
  /** Seconds from the start of the recording. */
  at: number;
  text: string;
}

export interface TranscriptPart {
  number: number;
  title: string;
  /** Length of the recording in seconds, to one decimal. */
  seconds: number;
  /** Speaker identifier (a lower-case word) to the label used in the lines. */
  speakers: Record<string, string>;
  lines: TranscriptLine[];
}

export interface TranscriptDocument {
  parts: TranscriptPart[];
}

export const transcript: TranscriptDocument = {
  parts: [
    {
      number: 1,
      title: "Booking a bicycle repair",
      seconds: 286.7,
      speakers: { narrator: "Narrator", assistant: "Assistant", customer: "Customer" },
      lines: [
        {
          speaker: "Narrator",
          at: 0.4,
          text: "Part 1. You will hear a telephone conversation between a customer and an assistant at a bicycle repair shop. First, you have some time to look at questions 1 to 6.",
        },
        { speaker: "Narrator", at: 40.5, text: "Now listen carefully and answer questions 1 to 6." },
        { speaker: "Assistant", at: 45.3, text: "Good morning, Riverside Cycles, Priya speaking. How can I help you?" },
        {
          speaker: "Customer",
          at: 50.7,
          text: "Hi. I'd like to book my bike in for a repair, please. A friend told me you do services as well as repairs.",
        },
        {
          speaker: "Assistant",
          at: 58.7,
          text: "We do, yes. Let me just open a booking form. Could I have your name, please?",
        },
        { speaker: "Customer", at: 65, text: "It's Daniel. Daniel Farrant." },
        { speaker: "Assistant", at: 67.8, text: "And how do you spell your surname?" },
        { speaker: "Customer", at: 70.4, text: "F, A, double R, A, N, T." },
        {
          speaker: "Assistant",
          at: 74.2,
          text: "Thank you. And what kind of bicycle is it? A road bike, a mountain bike?",
        },
        {
          speaker: "Customer",
          at: 80,
          text: "Neither, actually. People always think it's a mountain bike because of the thick tyres, but it's a folding bike. I take it on the train to work.",
        },
        {
          speaker: "Assistant",
          at: 90,
          text: "Right, a folding bike. We see quite a lot of those. And what colour is it, so the mechanics can find it easily?",
        },
        {
          speaker: "Customer",
          at: 98.2,
          text: "It was red when I bought it, but I had the frame repainted last year, so now it's dark green.",
        },
        { speaker: "Assistant", at: 104.5, text: "Dark green, lovely. So what seems to be the problem?" },
        {
          speaker: "Customer",
          at: 108.8,
          text: "Well, the brakes are fine, I had them checked in the spring. It's the chain. Whenever I ride up a hill, it slips and the pedals suddenly spin.",
        },
        {
          speaker: "Assistant",
          at: 118.8,
          text: "That's usually a worn chain, or sometimes the gears need adjusting. The mechanic will look at both. Is there anything else you'd like us to do while it's here?",
        },
        {
          speaker: "Customer",
          at: 128.8,
          text: "Yes, could you fit a new saddle? The one I've got is cracked, and it isn't very comfortable on long rides.",
        },
        {
          speaker: "Assistant",
          at: 136,
          text: "Of course. We have a good range in stock, so the mechanic can show you a few. Now, when would you like to bring it in?",
        },
        { speaker: "Customer", at: 144.1, text: "Would tomorrow be possible? I could drop it off on my way to work." },
        {
          speaker: "Assistant",
          at: 148.6,
          text: "Tomorrow's fine for dropping it off. The trouble is that we're fully booked on Wednesday, so the earliest you could collect it is Thursday.",
        },
        { speaker: "Customer", at: 156.8, text: "Thursday is fine. I can take the bus for a couple of days." },
        {
          speaker: "Narrator",
          at: 162.6,
          text: "Before the conversation continues, you have some time to look at questions 7 to 10.",
        },
        { speaker: "Narrator", at: 197.2, text: "Now listen and answer questions 7 to 10." },
        {
          speaker: "Assistant",
          at: 201.6,
          text: "Now, you also mentioned a service. Our standard service is normally £80.",
        },
        { speaker: "Customer", at: 207.6, text: "Oh, that's a bit more than I expected." },
        {
          speaker: "Assistant",
          at: 210.7,
          text: "Are you a student, by any chance? Students get a discount, which brings it down to £65.",
        },
        { speaker: "Customer", at: 218, text: "I am, yes. I'm at the college on Mill Road." },
        { speaker: "Assistant", at: 221.8, text: "Then it's £65. Just bring your student card when you come in." },
        {
          speaker: "Customer",
          at: 227.2,
          text: "Great. And where exactly do I leave the bike? I don't think I've been to your shop before.",
        },
        {
          speaker: "Assistant",
          at: 233.7,
          text: "We're opposite the library. Please don't use the front door on the high street, because the showroom is very narrow. There's a door in the car park behind the building, and the workshop is just inside.",
        },
        { speaker: "Customer", at: 245.8, text: "In the car park, got it. Does the service include anything else?" },
        {
          speaker: "Assistant",
          at: 250.8,
          text: "With every service we also do a free check of the lights, which is useful now that the evenings are getting darker.",
        },
        {
          speaker: "Customer",
          at: 257.6,
          text: "That's good, because my back light has been flickering. How can I pay?",
        },
        {
          speaker: "Assistant",
          at: 262.8,
          text: "You can pay by card when you collect it, or by bank transfer if you prefer. We don't take cash any more, I'm afraid.",
        },
        { speaker: "Customer", at: 271, text: "Card is fine. Well, thank you very much." },
        { speaker: "Assistant", at: 274.9, text: "You're welcome, Daniel. We'll see you tomorrow morning." },
        {
          speaker: "Narrator",
          at: 280.2,
          text: "That is the end of Part 1. You now have some time to check your answers.",
        },
      ],
    },
    {
      number: 2,
      title: "A new riverside park",
      seconds: 278.7,
      speakers: { narrator: "Narrator", officer: "Park officer" },
      lines: [
        {
          speaker: "Narrator",
          at: 0.4,
          text: "Part 2. You will hear a park officer talking to local residents about a new riverside park. First, you have some time to look at questions 11 to 14.",
        },
        { speaker: "Narrator", at: 26.2, text: "Now listen carefully and answer questions 11 to 14." },
        {
          speaker: "Park officer",
          at: 31.3,
          text: "Good evening, everyone, and thank you for coming. My name's Helen Ward, and I'm the officer in charge of Millbrook Riverside Park, which opens to the public next month. Tonight I'd like to tell you a little about how the park came about, and then take you on a short tour of the map, so you know what you'll find there.",
        },
        {
          speaker: "Park officer",
          at: 49.9,
          text: "Quite a few people have asked me about the history of the site. There's a common belief that the park stands on the old railway yard, but that was actually on the other bank of the river. Our land was home to a paper factory for over a hundred years, until it closed in 1998. After that, the council drew up plans to turn it into a car park for the town centre, but those plans were dropped after local people objected.",
        },
        {
          speaker: "Park officer",
          at: 74.6,
          text: "You may remember that the park was meant to open last spring. Cleaning the soil was a big job, because of the chemicals the factory had used, but in fact that work finished ahead of schedule, and the money was agreed right at the start. What set us back was the weather. Last winter the river flooded the lower part of the site for nearly six weeks, and much of the new planting had to be done again.",
        },
        {
          speaker: "Park officer",
          at: 97.2,
          text: "That flood showed us why the wetland area matters. It has been designed above all to hold water during heavy storms, so that the water drains away slowly instead of pouring into the streets near the bridge. We're already seeing herons and other birds there, and local schools are keen to visit, which is wonderful, but those are really a bonus.",
        },
        {
          speaker: "Park officer",
          at: 116.8,
          text: "Now, a few requests. Dogs are welcome in every part of the park, and they can be off the lead everywhere except near the café. There are bins all around the park, so there's no need to carry your rubbish to the gate. What we do ask is that everyone keeps to the paths along the river bank, because the young plants there hold the soil together and are easily damaged.",
        },
        {
          speaker: "Narrator",
          at: 138.5,
          text: "Before the talk continues, you have some time to look at questions 15 to 20.",
        },
        { speaker: "Narrator", at: 159.2, text: "Now listen and answer questions 15 to 20." },
        {
          speaker: "Park officer",
          at: 163.9,
          text: "Let's start at the main gate, on Station Road. That's where most people will come in, and it's also where you can hire a bicycle for the day, or just for an hour. Please note there are no toilets at the gate; the nearest ones are in the car park across the road.",
        },
        {
          speaker: "Park officer",
          at: 179.3,
          text: "Walking north along the main path, you come to the old mill, which is the only part of the paper factory still standing. Many people expected us to put the café in there, but the floors weren't strong enough. Instead, it houses an exhibition about the factory and the people who worked in it, with photographs lent by their families.",
        },
        {
          speaker: "Park officer",
          at: 198.8,
          text: "The café is a little further on, in the boathouse. It has a terrace right over the water, and it will be open from eight in the morning until dusk. The rowing club also keeps its boats in the boathouse, but the club itself isn't open to the public.",
        },
        {
          speaker: "Park officer",
          at: 213.2,
          text: "If you cross the river by the stepping stones, you'll find a wooden shelter with narrow windows looking out over the wetland. It's the best place in the park to watch birds, so please keep your voices down there. The stones can be slippery after rain, and there's a footbridge a little way upstream if you prefer.",
        },
        {
          speaker: "Park officer",
          at: 230.6,
          text: "Back on this side of the river is the orchard, planted with old local varieties of apple and pear. There are tables among the trees, so it's the obvious spot for a picnic, and you're welcome to pick up any fruit that has fallen to the ground in the autumn.",
        },
        {
          speaker: "Park officer",
          at: 244.9,
          text: "Beyond the orchard is the east meadow, a large open space that we'll leave to grow wild for most of the year. At its far end there's a small outdoor stage, and we're hoping local bands and theatre groups will perform there in the summer.",
        },
        {
          speaker: "Park officer",
          at: 258.1,
          text: "Finally, I know many parents are asking about a children's play area. I'm afraid it isn't finished yet. It will be next to the car park, and we expect it to open early next year. Right, are there any questions?",
        },
        {
          speaker: "Narrator",
          at: 272.2,
          text: "That is the end of Part 2. You now have some time to check your answers.",
        },
      ],
    },
    {
      number: 3,
      title: "A student research project",
      seconds: 339,
      speakers: { narrator: "Narrator", tutor: "Dr Okafor", maya: "Maya", tom: "Tom" },
      lines: [
        {
          speaker: "Narrator",
          at: 0.4,
          text: "Part 3. You will hear two students, Maya and Tom, talking to their tutor about their research project. First, you have some time to look at questions 21 to 26.",
        },
        { speaker: "Narrator", at: 33.2, text: "Now listen carefully and answer questions 21 to 26." },
        {
          speaker: "Dr Okafor",
          at: 39,
          text: "Come in, Maya, Tom. Have a seat. So, you've sent me the first draft of your report on food waste in the campus canteen. Before we go through it, remind me how you chose the topic.",
        },
        {
          speaker: "Maya",
          at: 52.2,
          text: "Well, you'd suggested we look at something to do with transport, and we did think about that.",
        },
        {
          speaker: "Tom",
          at: 58.4,
          text: "But Maya has a part-time job in the canteen, and she kept telling me how much food was scraped into the bins after lunch.",
        },
        {
          speaker: "Maya",
          at: 66.3,
          text: "It really shocked me, so we decided to measure it properly. There was a newspaper article about food waste at universities a few weeks later, but by then we'd already started.",
        },
        {
          speaker: "Dr Okafor",
          at: 77.4,
          text: "Good. It's always better to study something you've seen for yourselves. How did the data collection go?",
        },
        {
          speaker: "Tom",
          at: 85,
          text: "Mostly well. The canteen staff were really helpful. They let us weigh the waste bins at the end of every lunch service.",
        },
        {
          speaker: "Maya",
          at: 92.9,
          text: "The trouble was the scales. We borrowed them from the chemistry department, and for the first few days the readings were clearly wrong. We had to throw that data away and start again.",
        },
        { speaker: "Dr Okafor", at: 104.1, text: "That's frustrating. And the questionnaire?" },
        {
          speaker: "Tom",
          at: 107.7,
          text: "That went better than we'd hoped. We had more than two hundred replies, which was far more than we needed.",
        },
        {
          speaker: "Maya",
          at: 114.6,
          text: "The other problem was the menu. Halfway through the study the canteen switched to its winter menu, so the second half isn't really comparable with the first.",
        },
        { speaker: "Dr Okafor", at: 124.2, text: "I see. Did you lose any records along the way?" },
        { speaker: "Tom", at: 128.1, text: "No, luckily. I backed everything up every evening." },
        { speaker: "Dr Okafor", at: 132.3, text: "Right. So what surprised you most in the results?" },
        {
          speaker: "Maya",
          at: 136.4,
          text: "We'd expected vegetables from the salad bar to make up a lot of the waste, and they did, about as much as we'd predicted.",
        },
        {
          speaker: "Tom",
          at: 144.2,
          text: "The real surprise was bread. Almost a third of everything we weighed was bread rolls that students took free with a meal and never ate.",
        },
        {
          speaker: "Dr Okafor",
          at: 152.5,
          text: "That's a striking figure. Now, the report itself. The charts are clear, and your conclusions follow from the evidence. My main concern is the length of the study. Three weeks is a very short period to base recommendations on.",
        },
        { speaker: "Tom", at: 168.3, text: "We did wonder about that. Could we repeat the survey next term?" },
        {
          speaker: "Dr Okafor",
          at: 173,
          text: "Ideally, yes, but your deadline is in five weeks, so there isn't time. What I'd like you to do next is interview the canteen manager, to find out how food is ordered and what happens to the leftovers.",
        },
        {
          speaker: "Maya",
          at: 186.8,
          text: "That makes sense. I can ask her this week. We've already presented our early results to the student union, so they know what's coming.",
        },
        { speaker: "Dr Okafor", at: 195.4, text: "Excellent. Then let's look at each section of the report in turn." },
        {
          speaker: "Narrator",
          at: 201.6,
          text: "Before the conversation continues, you have some time to look at questions 27 to 30.",
        },
        { speaker: "Narrator", at: 228.6, text: "Now listen and answer questions 27 to 30." },
        {
          speaker: "Dr Okafor",
          at: 233.6,
          text: "Let's start with the introduction. It's well written, but it's nearly two pages long. You spend too much time on global figures for food waste. Cut it down to half a page and get to your own study sooner.",
        },
        { speaker: "Tom", at: 247.9, text: "OK. We weren't sure how much background to give." },
        {
          speaker: "Dr Okafor",
          at: 251.9,
          text: "Then the method. I did wonder whether the questionnaire should go in an appendix, but actually it's fine where it is.",
        },
        { speaker: "Maya", at: 259.8, text: "So is there anything we should change in that section?" },
        {
          speaker: "Dr Okafor",
          at: 263.3,
          text: "Yes. At the moment a reader couldn't repeat your study. You need to explain exactly how and when you weighed the bins, and how you chose which students to ask.",
        },
        { speaker: "Tom", at: 274.5, text: "We can add that. What about the results?" },
        {
          speaker: "Dr Okafor",
          at: 277.9,
          text: "The results section reads well, but check the table on page six. The percentages add up to a hundred and ten, so something has gone wrong with the figures there.",
        },
        { speaker: "Maya", at: 289, text: "Oh no. I think I typed one of the numbers twice." },
        {
          speaker: "Dr Okafor",
          at: 293.1,
          text: "Easily done. Finally, the discussion. Your ideas are sensible, but you don't mention any other research. There have been several studies of university canteens, and you need to refer to them to show how your findings compare.",
        },
        { speaker: "Tom", at: 308.4, text: "Could you suggest where we should start?" },
        {
          speaker: "Dr Okafor",
          at: 311.2,
          text: "I'll email you a couple of articles this afternoon. And by the way, your reference list and your appendix are very well organised, so keep them as they are.",
        },
        { speaker: "Maya", at: 321.5, text: "Thank you, that's really helpful." },
        { speaker: "Tom", at: 324.3, text: "We'll send you the next draft in two weeks." },
        { speaker: "Dr Okafor", at: 327.5, text: "I look forward to it. Good luck, both of you." },
        {
          speaker: "Narrator",
          at: 332.6,
          text: "That is the end of Part 3. You now have some time to check your answers.",
        },
      ],
    },
    {
      number: 4,
      title: "How honeybees control heat",
      seconds: 321.5,
      speakers: { narrator: "Narrator", lecturer: "Lecturer" },
      lines: [
        {
          speaker: "Narrator",
          at: 0.4,
          text: "Part 4. You will hear a lecture about how honeybees control the temperature of their nest. First, you have some time to look at questions 31 to 40.",
        },
        { speaker: "Narrator", at: 40.6, text: "Now listen carefully and answer questions 31 to 40." },
        {
          speaker: "Lecturer",
          at: 46.5,
          text: "Good morning. Today I'm going to talk about one of the most remarkable abilities of the honeybee: the way it controls the temperature inside the hive. In many ways a colony behaves like a single warm-blooded animal. Whatever the weather outside, the bees keep the centre of the nest, where the young are raised, at a remarkably steady temperature.",
        },
        {
          speaker: "Lecturer",
          at: 71.9,
          text: "This central area is called the brood nest. The eggs and larvae there develop properly only between about thirty-two and thirty-six degrees Celsius. If the brood is kept even a degree or two too cool, the adult bees that emerge look perfectly normal, but experiments show that they have a poor memory, and so they are much less successful at learning the way to flowers and back.",
        },
        {
          speaker: "Lecturer",
          at: 99.7,
          text: "So how do bees produce heat? They have no fur and almost no fat. Instead, a worker bee can disconnect its wings and shiver its flight muscles, rather as we shiver on a cold day. The wings stay still, but the muscles work hard and warm the bee's body, sometimes to over forty degrees.",
        },
        {
          speaker: "Lecturer",
          at: 123.4,
          text: "Some of these bees, often called heater bees, do something even more surprising. The brood comb always contains a few empty cells scattered among the larvae, and a heater bee will climb head first into one of these empty cells and stay there for up to half an hour, warming the developing young on every side.",
        },
        {
          speaker: "Lecturer",
          at: 146.4,
          text: "All this shivering uses a great deal of energy. The fuel is honey, not pollen, which is the colony's source of protein. A heater bee has to refuel every half hour or so, and one reason a colony stores so much honey is to keep the nest warm through the winter.",
        },
        {
          speaker: "Lecturer",
          at: 166.2,
          text: "Cooling the nest in summer is just as important. The first response is fanning. Groups of bees stand at the entrance of the hive, all facing the same way, and beat their wings to draw hot air out and pull cooler air in. Researchers who have filmed these bees found that they space themselves so as to create a steady current of air.",
        },
        {
          speaker: "Lecturer",
          at: 191.1,
          text: "When fanning is not enough, the colony turns to water. Some foragers stop collecting nectar and bring water back to the hive instead, spreading thin films of it over the comb. As the water evaporates, it takes heat with it. This works in much the same way as sweating does in humans, and it can keep the brood at the right temperature even when the air outside is hotter than the nest.",
        },
        {
          speaker: "Lecturer",
          at: 219.6,
          text: "On extremely hot days, you may see thousands of bees hanging in a thick mass on the outside of the hive. Beekeepers call this bearding. It isn't a sign that the colony is about to leave. The bees are simply moving out of the nest, so that there are fewer warm bodies inside and the air can circulate more freely.",
        },
        {
          speaker: "Lecturer",
          at: 242.7,
          text: "What fascinates biologists is that no single bee is in charge of any of this. There is no leader giving orders; even the queen plays no part. Each bee reacts to the temperature around it, and individual bees respond at slightly different temperatures, so as the nest warms up, more and more of them start fanning. The response of the whole colony is gradual rather than sudden.",
        },
        {
          speaker: "Lecturer",
          at: 271,
          text: "This kind of group behaviour has attracted interest well beyond biology. Engineers have studied how bees move air through the hive when designing ventilation systems for buildings that stay cool without air conditioning. Next week we'll look at how bees share information about food, which follows some surprisingly similar principles.",
        },
        {
          speaker: "Narrator",
          at: 296.2,
          text: "That is the end of Part 4. You now have two minutes to check your answers.",
        },
      ],
    },
  ],
};

export default transcript;
