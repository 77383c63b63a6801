import { describe, expect, it } from "vitest";
import en from "../assets/i18n/en.json";
import ru from "../assets/i18n/ru.json";
import uz from "../assets/i18n/uz.json";
import { isPluralEntry as isPlural } from "./i18n";

// The message keys by group, as the screens look them up.
const GROUPS: Record<string, string> = {
  lang: "uz ru en",
  common: "cancel close back minutes minutesShort questions tasks of hoursMinutes savingWaits savingBusy",
  window: "minimize maximize close",
  nav: "home room practice history skills check settings about themeLight themeDark",
  sections:
    "listening.name listening.detail reading.name reading.detail reading.detailGeneral writing.name writing.detail writing.detailGeneral speaking.name speaking.detail",
  bands: "9 8 7 6 5 4 3 2 1 0",
  criteria: "task_achievement task_response coherence_cohesion lexical_resource grammatical_range_accuracy",
  issues: "grammar vocabulary spelling punctuation style coherence task minor major",
  home: "morning afternoon evening greetingName greeting sub joinEyebrow joinTitle joinBody joinAction joinSteps checkAction practiceEyebrow practiceTitle practiceBody practiceAction resumeEyebrow resumeTitle resumeAction resumeRoom lastEyebrow lastView lastPending progressTitle progressHint progressEmpty emptyTitle emptyBody conventionsTitle conventions",
  practice:
    "eyebrow title sub full fullDetail conditionsTitle exam examDetail relaxed relaxedDetail start startSection topics aiOn aiOff original sectionsLabel attempts best",
  room: "eyebrow title body codeLabel find finding recent test window windowValue policyOnce policyPause policyReplay release.on_submit release.after_close release.manual state.upcoming state.open state.closed state.cancelled nameLabel nameHelp nameHolder feedbackLabel join joining joined continueAction resultsAction opensAt opensOn closedNote cancelledNote notInvited other noCentre setUpCentre speakingNote checkComputer",
  sitting:
    "sectionOf start resume handedIn inProgress notStarted answered instructionsTitle instructions.listening instructions.reading instructions.writing instructionsRelaxed.listening instructionsRelaxed.reading instructionsRelaxed.writing instructionsGeneral.reading instructionsRelaxedGeneral.reading rules rulesPractice soundTitle soundBody soundPlay soundPlaying soundOk handInAll handInAllConfirm leave preparing preparingMedia allDone",
  exam: "candidate left untimed hideTime showTime settings textSize sizes.standard sizes.large sizes.xlarge contrast contrasts.standard contrasts.black-on-white contrasts.white-on-black contrasts.yellow-on-black volume part task questionsRange questionOne flag flagged answeredOf review reviewTitle reviewBody legendAnswered legendUnanswered legendFlagged handIn handInConfirm handInUnanswered underMinimum taskUnderMinimum keepWorking handingIn previous next choose chooseTwo chosen wordCount wordsToGo answerHere taskPrompt warnings.ten warnings.five warnings.one timeUp sync.local sync.saving sync.saved sync.offline sync.closed audio.playing audio.waiting audio.once audio.review audio.finished audio.paused audio.play audio.pause audio.replay audio.unavailable audio.position highlight note removeHighlight notePlaceholder saveNote passage readTheText leave confirmCloseTitle confirmCloseBody stay closeAnyway chart divider navigator",
  results:
    "eyebrow overall estimate roomEstimate pendingOverall cefr raw tabs.overview tabs.listening tabs.reading tabs.writing notIncluded filterAll filterWrong filterBlank colNumber colYours colCorrect blank correct wrong transcript bandTable yourBand writingWeighting taskStatus.pending taskStatus.assessing taskStatus.done taskStatus.failed taskStatus.empty taskStatus.too_short taskStatus.not_assessed taskStatus.not_sent taskStatus.absent assessingHint retry yourText pdf pdfSaved pdfFailed submittedTitle waitingRelease.on_submit waitingRelease.after_close waitingRelease.manual checkAgain writingPending writingShort nextTitle nextFocus.listening nextFocus.reading nextFocus.writing again date room practice speaking skills",
  report:
    "criteriaTitle essayTitle essayHint essayNone strengths improvements suggestion why rewritesTitle rewritesHint before after nextTitle bandUp issueCount wordCountOk wordCountShort outOf taskBand model",
  writingStatus:
    "failed.short failed.headline failed.line not_assessed.short not_assessed.headline not_assessed.line not_sent.short not_sent.headline not_sent.line",
  history: "eyebrow title sub all practice rooms empty inProgress awaiting delete deleted undo",
  skills:
    "eyebrow title sub empty oneAttempt basedOn lastTests skipped kinds.completion kinds.single_choice kinds.multi_choice kinds.matching kinds.tfng kinds.ynng colKind colShare colChange colBasis share noEarlier questions few gapSplit writingTitle criteriaNote issuesTitle slipsTitle noSlips times recTitle recQuestions recCriterion overallUp overallSame practiceSection practicePlaces part passage numbers practiceWriting openPractice noRecommendation",
  settings:
    "eyebrow title appearance language languageHint theme themeSystem themeLight themeDark motion motionHint exam textSize textSizeHint contrast contrastHint feedback feedbackHint feedbackAuto sound soundHint data dataHint openFolder version examDay examDayHint examDayOpen",
  about: "title emphasis body version featuresTitle features shortcutsTitle shortcuts disclaimer",
  errors:
    "rate_limited invalid_token room_not_found room_not_open not_invited name_required section_order section_closed section_not_in_room attempt_submitted not_found assessment_limit_reached ai_budget_exhausted text_too_short text_too_long refused feature_disabled assessment_failed media_unavailable validation_error network timeout server_error not_a_centre insecure_url bad_url unknown",
  pdf: "title titleGeneral candidate centre date room practice overall estimate roomEstimate section raw band answersTitle writingTitle corrections page generated disclaimer status",
  check:
    "eyebrow title subtitle again backToRoom verdict.ok verdict.warn verdict.fail verdict.skipped verdict.checking sound.title sound.body sound.question sound.yes sound.no sound.ok sound.fail centre.title centre.checking centre.none centre.setUp centre.ok centre.okUnnamed centre.slow centre.fail clock.title clock.ok clock.warn clock.skipped clock.noCentre secrets.title secrets.ok secrets.session space.title space.ok space.fail space.unknown screen.title screen.ok screen.fail rehearsal.title rehearsal.body rehearsal.mock rehearsal.questions rehearsal.phase.ready rehearsal.phase.first rehearsal.phase.cut rehearsal.phase.offline rehearsal.phase.back rehearsal.phase.done rehearsal.kept",
  centre: "title hint address code connect connecting disconnect connected sessionOnly none",
  keeping: "title moved kept held openFolder continue folderFailed recovered",
  receipt:
    "title hint answers code none unreached.title unreached.body unreached.save unreached.saved unreached.failed pdf.title pdf.intro pdf.lastChange pdf.question pdf.task pdf.answer pdf.notReached pdf.hash pdf.hashHint",
};
const EXPECTED_KEYS = Object.entries(GROUPS).flatMap(([group, keys]) =>
  keys.split(" ").map((key) => `${group}.${key}`),
);

const PLURAL_KEYS = [
  "common.minutes",
  "common.questions",
  "common.tasks",
  "practice.attempts",
  "exam.handInUnanswered",
  "exam.chooseTwo",
  "exam.wordCount",
  "exam.wordsToGo",
  "report.issueCount",
  "receipt.answers",
  "receipt.unreached.title",
  "skills.basedOn",
  "skills.lastTests",
  "skills.skipped",
  "skills.questions",
  "skills.few",
  "skills.recQuestions",
];
const LIST_KEYS = [
  "home.joinSteps",
  "home.conventions",
  "sitting.instructions.listening",
  "sitting.instructions.reading",
  "sitting.instructions.writing",
  "sitting.instructionsRelaxed.listening",
  "sitting.instructionsRelaxed.reading",
  "sitting.instructionsRelaxed.writing",
  "sitting.instructionsGeneral.reading",
  "sitting.instructionsRelaxedGeneral.reading",
  "about.features",
  "check.rehearsal.questions",
];
const PAIR_LIST_KEYS = ["about.shortcuts"];

const CATEGORIES: Record<string, string[]> = {
  en: ["one", "other"],
  ru: ["few", "many", "one", "other"],
  uz: ["other"],
};

type Tree = { [key: string]: unknown };
const catalogs: Record<string, Tree> = { en, ru, uz };

/** Every leaf with its dotted path; plural entries and lists are leaves. */
function leaves(tree: Tree, prefix = ""): Map<string, unknown> {
  const found = new Map<string, unknown>();
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix + key;
    if (typeof value === "object" && value !== null && !Array.isArray(value) && !isPlural(value)) {
      for (const [inner, leaf] of leaves(value as Tree, `${path}.`)) found.set(inner, leaf);
    } else {
      found.set(path, value);
    }
  }
  return found;
}

function texts(value: unknown): string[] {
  if (typeof value === "string") return [value];
  if (Array.isArray(value)) return value.flatMap(texts);
  if (typeof value === "object" && value !== null) return Object.values(value).flatMap(texts);
  return [];
}

const placeholders = (value: unknown): string[] =>
  [...new Set(texts(value).flatMap((t) => [...t.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1] ?? "")))].sort();

const flat = Object.fromEntries(Object.entries(catalogs).map(([lang, tree]) => [lang, leaves(tree)]));

describe.each(Object.keys(catalogs))("the %s catalog", (lang) => {
  const keys = flat[lang] ?? new Map<string, unknown>();

  it("has exactly the expected keys", () => {
    expect(EXPECTED_KEYS).toHaveLength(570);
    expect([...keys.keys()].sort()).toEqual([...EXPECTED_KEYS].sort());
  });

  it("has plural entries, lists and texts where each belongs", () => {
    for (const [key, value] of keys) {
      if (PLURAL_KEYS.includes(key)) {
        expect(Object.keys(value as object).sort(), key).toEqual(CATEGORIES[lang]);
      } else if (LIST_KEYS.includes(key)) {
        expect(Array.isArray(value) && value.every((item) => typeof item === "string"), key).toBe(true);
      } else if (PAIR_LIST_KEYS.includes(key)) {
        expect(Array.isArray(value) && value.every((pair) => Array.isArray(pair) && pair.length === 2), key).toBe(true);
      } else {
        expect(typeof value, key).toBe("string");
      }
      for (const t of texts(value)) expect(t.trim(), key).not.toBe("");
    }
  });
});

describe("across languages", () => {
  const english = flat.en ?? new Map<string, unknown>();

  it.each(["ru", "uz"])("%s uses the same placeholders and list lengths as English", (lang) => {
    const other = flat[lang] ?? new Map<string, unknown>();
    for (const [key, value] of english) {
      expect(placeholders(other.get(key)), key).toEqual(placeholders(value));
      if (Array.isArray(value)) expect((other.get(key) as unknown[]).length, key).toBe(value.length);
    }
  });

  it("names every language by its own name and keeps the shortcut keys", () => {
    for (const lang of ["ru", "uz"]) {
      expect(catalogs[lang]?.lang).toEqual({ uz: "O‘zbekcha", ru: "Русский", en: "English" });
      const keysOf = (tree: Tree | undefined) => ((tree?.about as Tree).shortcuts as string[][]).map((pair) => pair[1]);
      expect(keysOf(catalogs[lang])).toEqual(keysOf(catalogs.en));
    }
  });

  it("writes Uzbek with the turned and plain closing quotes, never a typewriter apostrophe", () => {
    for (const t of texts(uz)) expect(t).not.toMatch(/['ʻʼ`]/);
    expect(texts(uz).join(" ")).toMatch(/o‘/);
  });
});

describe("quoted texts", () => {
  it.each<[string, string, unknown]>([
    ["en", "common.minutes", { one: "{n} minute", other: "{n} minutes" }],
    ["ru", "common.minutes", { one: "{n} минута", few: "{n} минуты", many: "{n} минут", other: "{n} минуты" }],
    ["uz", "common.minutes", { other: "{n} daqiqa" }],
    ["en", "common.of", "{a} of {b}"],
    ["en", "common.hoursMinutes", "{h} h {m} min"],
    ["en", "room.windowValue", "{from} – {to}"],
    ["en", "exam.left", "{time} left"],
    ["en", "results.waitingRelease.manual", "Your teacher will release the results. This screen updates by itself."],
    ["en", "errors.unknown", "Something went wrong. Try again."],
    ["en", "home.joinSteps", ["Enter the code", "Check your headphones", "Sit the test"]],
    ["en", "exam.contrasts.yellow-on-black", "Yellow on black"],
    ["en", "bands.6", "Competent user"],
    ["en", "errors.network", "Can’t reach your centre. Check the internet connection and try again."],
  ])("%s %s", (lang, key, expected) => {
    expect(flat[lang]?.get(key)).toEqual(expected);
  });

  it.each<[string, string, RegExp]>([
    ["ru", "an English section name", /\b(Listening|Reading|Writing)\b/],
    ["uz", "an English section name", /\b(Listening|Reading|Writing)\b/],
    ["uz", "“imtihonchi” for the examiner (the usual word is “imtihon oluvchi”)", /imtihonchi/],
    ["uz", "a second verb for joining a room (it is “qo‘shilish” everywhere)", /(xona\S*|orqali) kir(ing|ish)\b/],
  ])("%s never uses %s", (lang, _what, pattern) => {
    for (const [key, value] of flat[lang] ?? new Map<string, unknown>()) {
      for (const t of texts(value)) expect(t, key).not.toMatch(pattern);
    }
  });

  it.each([
    ["en", "access code"],
    ["ru", "код доступа"],
    ["uz", "kirish kod"],
  ])("%s calls the access credential by one name: %s", (lang, term) => {
    for (const key of ["centre.code", "centre.hint", "errors.invalid_token"]) {
      expect(String(flat[lang]?.get(key)).toLowerCase(), key).toContain(term);
    }
  });

  it.each<[string, string, unknown]>([
    ["uz", "exam.leave", "Chiqish (ishingiz saqlanadi)"],
    [
      "ru",
      "exam.chooseTwo",
      {
        one: "Выберите {n} букву.",
        few: "Выберите {n} буквы.",
        many: "Выберите {n} букв.",
        other: "Выберите {n} буквы.",
      },
    ],
  ])("%s %s keeps its corrected wording", (lang, key, expected) => {
    expect(flat[lang]?.get(key)).toEqual(expected);
  });

  it("includes the flag shortcut pair", () => {
    expect(flat.en?.get("about.shortcuts")).toContainEqual(["Flag for review", "Alt+F"]);
  });
});
