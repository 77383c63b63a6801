/*
 * Turns a phrase identifier and a set of named arguments into feedback text in Uzbek, Russian or
 * English, and gives the descriptor shown beside a band. A constant table holds three ICU message
 * patterns for each Phrase, and a compile-time check ties its rows to the enum's order, so a
 * phrase's numeric value is also its row. phrase() gets the pattern through compiled(), which
 * builds each ICU MessageFormat the first time it is used and keeps it in a per-thread cache. It
 * then fills in the arguments by name and returns UTF-8. A pattern that fails to compile or to
 * format raises std::logic_error instead of returning text.
 */
#include "feedback_text.h"

#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

namespace diraz::centre {

namespace {

// One row of the phrase table: the Phrase it belongs to and its pattern in each of the three
// languages, as UTF-8 ICU message text. The pointers refer to string literals, which have static
// storage, so the table can be constexpr and needs no cleanup. An ASCII apostrophe has a quoting
// role in ICU message syntax, so the texts use typographic apostrophes and quotation marks
// instead.
struct PhraseText {
    // Kept only for the order check below. Lookups never read it; they index the table by the enum
    // value directly.
    Phrase id;
    // Uzbek pattern, formatted with the uz_Latn_UZ locale that locale_name gives.
    const char* uz;
    // Russian pattern. Its plural forms follow Russian rules under ru_RU: for example, count 1 or
    // 21 picks one, 3 picks few, 5 or 11 picks many, and other is left for fractional numbers such
    // as an average.
    const char* ru;
    // English pattern, formatted under en_GB. Only one and other are needed: count 1 gives "1
    // word" and 250 gives "250 words".
    const char* en;
};

// ICU message syntax: {name} is an argument, {name, plural, ...} picks the form
// for the number, and # inside a form is the number. The Uzbek texts use the
// letters o‘ and g‘ with U+2018, as the application's own Uzbek texts do.
constexpr PhraseText phrases[] = {
    {Phrase::CriterionTaskAchievement, "Topshiriqning bajarilishi", "Выполнение задания", "Task achievement"},
    {Phrase::CriterionTaskResponse, "Topshiriqqa javob", "Раскрытие задания", "Task response"},
    {Phrase::CriterionCoherence, "Izchillik va bog‘liqlik", "Связность и логичность",
     "Coherence and cohesion"},
    {Phrase::CriterionLexis, "So‘z boyligi", "Словарный запас", "Lexical resource"},
    {Phrase::CriterionGrammar, "Grammatik xilma-xillik va aniqlik", "Грамматическое разнообразие и точность",
     "Grammatical range and accuracy"},
    {Phrase::TaskSummaryLong,
     "Javobda {count} ta so‘z bor, talab qilinadigan eng kam hajm {minimum} ta so‘z, shuning uchun topshiriq "
     "yetarli hajmda yoritilgan.",
     "В ответе {count, plural, one{# слово} few{# слова} many{# слов} other{# слова}} при минимуме "
     "{minimum}, "
     "поэтому задание раскрыто в нужном объёме.",
     "The response has {count, plural, one{# word} other{# words}} against a minimum of {minimum}, so the "
     "task "
     "is covered at length."},
    {Phrase::TaskSummaryShort,
     "Javobda {count} ta so‘z bor, talab qilinadigan eng kam hajm {minimum} ta so‘z, shuning uchun "
     "topshiriqning ayrim qismlari yetarlicha yoritilmagan.",
     "В ответе {count, plural, one{# слово} few{# слова} many{# слов} other{# слова}} при минимуме "
     "{minimum}, "
     "поэтому часть задания раскрыта недостаточно.",
     "The response has {count, plural, one{# word} other{# words}} against a minimum of {minimum}, so parts "
     "of "
     "the task are underdeveloped."},
    {Phrase::TaskLongEnough, "Javob talab qilingan hajmga yetgan.", "Ответ достигает требуемого объёма.",
     "The response reaches the required length."},
    {Phrase::TaskWriteMore, "Kamida {minimum} ta so‘z yozing.",
     "Пишите не менее {minimum, plural, one{# слова} other{# слов}}.", "Write at least {minimum} words."},
    {Phrase::TaskParagraphsApart, "Kirish, asosiy qism va xulosa aniq ajratilgan.",
     "Вступление, основная часть и заключение чётко разделены.",
     "Introduction, body and conclusion are kept apart."},
    {Phrase::TaskEssayShape, "Inshoni kirish, asosiy qismdagi ikki xatboshi va xulosadan tuzing.",
     "Постройте эссе из вступления, двух абзацев основной части и заключения.",
     "Give the essay an introduction, two body paragraphs and a conclusion."},
    {Phrase::TaskOverview, "Tafsilotlardan oldin asosiy tendensiyalarning umumiy sharhini bering.",
     "Начните с обзора основных тенденций, а затем переходите к деталям.",
     "Open with an overview of the main trends before the details."},
    {Phrase::CohesionSummary, "Matnda {paragraphs} ta xatboshida {linkers} ta bog‘lovchi ibora ishlatilgan.",
     "В тексте {linkers, plural, one{# связующее выражение} few{# связующих выражения} many{# связующих "
     "выражений} other{# связующего выражения}} на {paragraphs, plural, one{# абзац} few{# абзаца} many{# "
     "абзацев} other{# абзаца}}.",
     "The text uses {linkers, plural, one{# linking expression} other{# linking expressions}} across "
     "{paragraphs, plural, one{# paragraph} other{# paragraphs}}."},
    {Phrase::CohesionLinked, "Fikrlar turli bog‘lovchi so‘zlar bilan bog‘langan.",
     "Мысли связаны разнообразными связующими словами.",
     "Ideas are connected with a range of linking words."},
    {Phrase::CohesionLinkMore,
     "Fikrlarni “however”, “as a result” va “for example” kabi so‘zlar bilan bog‘lang.",
     "Связывайте мысли словами вроде «however», «as a result» и «for example».",
     "Link ideas with words such as “however”, “as a result” and “for example”."},
    {Phrase::CohesionBreakLong, "Juda uzun gaplarni shunday bo‘lingki, har bir gapda bitta fikr bo‘lsin.",
     "Разбивайте очень длинные предложения так, чтобы в каждом была одна мысль.",
     "Break very long sentences so that each carries one idea."},
    {Phrase::CohesionParagraphs, "Matn xatboshilarga bo‘lingan.", "Текст разделён на абзацы.",
     "The text is divided into paragraphs."},
    {Phrase::LexisSummary, "Har yuz so‘zdan taxminan {percent} tasi turli so‘zlar.",
     "Около {percent} из каждых ста слов не повторяются.",
     "About {percent} in every hundred words are different words."},
    {Phrase::LexisSummarySpelling,
     "Har yuz so‘zdan taxminan {percent} tasi turli so‘zlar; {spelling} ta imlo xatosi topildi.",
     "Около {percent} из каждых ста слов не повторяются; {spelling, plural, one{найдена # орфографическая "
     "ошибка} few{найдены # орфографические ошибки} many{найдено # орфографических ошибок} other{найдено # "
     "орфографической ошибки}}.",
     "About {percent} in every hundred words are different words, with {spelling, plural, one{# spelling "
     "slip} "
     "other{# spelling slips}}."},
    {Phrase::LexisVaried, "So‘z boyligi xilma-xil, takrorlar kam.", "Лексика разнообразна, повторов мало.",
     "Vocabulary is varied, with little repetition."},
    {Phrase::LexisVary,
     "Bir xil so‘zlarni takrorlash o‘rniga sinonimlardan foydalanib, so‘zlarni xilma-xil qiling.",
     "Разнообразьте лексику, используя синонимы вместо повторения одних и тех же слов.",
     "Vary the vocabulary by using synonyms instead of repeating the same words."},
    {Phrase::LexisPrecise, "Aniq va kam uchraydigan so‘zlar ishlatilgan.",
     "Используются точные, менее распространённые слова.", "Precise, less common words are used."},
    {Phrase::LexisCheckSpelling, "Topshirishdan oldin so‘zlarning imlosini tekshiring.",
     "Перед сдачей проверьте написание слов.", "Check the spelling of your words before handing in."},
    {Phrase::GrammarSummary,
     "Gaplarda o‘rtacha {mean} ta so‘z bor; {slips} ta grammatik yoki tinish belgisi xatosi topildi.",
     "В среднем в предложении {mean, plural, one{# слово} few{# слова} many{# слов} other{# слова}}; {slips, "
     "plural, one{найдена # грамматическая или пунктуационная ошибка} few{найдены # грамматические или "
     "пунктуационные ошибки} many{найдено # грамматических или пунктуационных ошибок} other{найдено # "
     "грамматической или пунктуационной ошибки}}.",
     "Sentences average {mean} words; {slips, plural, one{# grammar or punctuation slip was found} other{# "
     "grammar or punctuation slips were found}}."},
    {Phrase::GrammarClean, "Gaplar deyarli xatosiz yozilgan.", "Предложения в основном написаны без ошибок.",
     "Sentences are largely free of errors."},
    {Phrase::GrammarReread,
     "Har bir gapni bosh harflar, takrorlangan so‘zlar va tinish belgilariga e’tibor berib qayta o‘qing.",
     "Перечитывайте каждое предложение, проверяя заглавные буквы, повторы слов и пунктуацию.",
     "Reread each sentence for capitals, repeated words and punctuation."},
    {Phrase::GrammarControlled, "Gaplarning uzunligi me’yorida va xilma-xil.",
     "Длина предложений выверена и разнообразна.", "Sentence length is controlled and varied."},
    {Phrase::GrammarCombine, "Qisqa gaplarni ergash gaplar va bog‘lovchilar yordamida birlashtiring.",
     "Объединяйте короткие предложения с помощью придаточных и союзов.",
     "Combine short sentences with relative clauses and conjunctions."},
    {Phrase::IssueCapitalI, "“I” olmoshi doim bosh harf bilan yoziladi.",
     "Местоимение «I» всегда пишется с заглавной буквы.", "The pronoun “I” is always a capital letter."},
    {Phrase::IssueSpelling, "“{word}” so‘zi ingliz lug‘atida yo‘q; eng yaqin so‘z — “{suggestion}”.",
     "Слова «{word}» нет в английском словаре; ближайшее слово — «{suggestion}».",
     "“{word}” is not in the English dictionary; the closest word is “{suggestion}”."},
    {Phrase::IssueSpellingUnknown, "“{word}” so‘zi ingliz lug‘atida yo‘q; imlosini tekshiring.",
     "Слова «{word}» нет в английском словаре; проверьте его написание.",
     "“{word}” is not in the English dictionary; check how it is spelt."},
    {Phrase::IssueSpellingOthers, "Boshqa variantlar: {others}.", "Другие варианты: {others}.",
     "Other possibilities: {others}."},
    {Phrase::IssueInformal,
     "“{word}” — so‘zlashuv uslubidagi so‘z; akademik matnga “{suggestion}” mos keladi.",
     "«{word}» — разговорное слово; в академическом тексте уместнее «{suggestion}».",
     "“{word}” is informal; “{suggestion}” suits an academic text."},
    {Phrase::IssueContraction, "Akademik inshoda qisqartirilgan shakllar to‘liq yoziladi.",
     "В академическом эссе сокращённые формы пишутся полностью.",
     "An academic essay spells contractions out."},
    {Phrase::IssueRepeatedWord, "So‘z ketma-ket ikki marta yozilgan.", "Слово написано дважды подряд.",
     "The word is written twice in a row."},
    {Phrase::IssueSpaceBefore, "Tinish belgisi so‘zdan keyin bo‘sh joysiz qo‘yiladi.",
     "Знак препинания ставится сразу после слова, без пробела.",
     "Punctuation follows the word without a space."},
    {Phrase::IssueSentenceCapital, "Gap bosh harf bilan boshlanadi.",
     "Предложение начинается с заглавной буквы.", "A sentence begins with a capital letter."},
    {Phrase::IssueLongSentenceAdvice, "Bu gapni ikki-uchta qisqaroq gapga bo‘ling.",
     "Разделите это предложение на два-три более коротких.",
     "Split this sentence into two or three shorter ones."},
    {Phrase::IssueLongSentence, "Gapda {count} ta so‘z bor, shuning uchun fikrni kuzatib borish qiyin.",
     "В предложении {count, plural, one{# слово} few{# слова} many{# слов} other{# слова}}, поэтому за "
     "мыслью трудно следить.",
     "The sentence runs to {count} words, which makes the argument hard to follow."},
    {Phrase::RewriteFixed, "Tuzatilgan gapda belgilangan xatolar bartaraf etilgan, ma’nosi esa saqlangan.",
     "В исправленном предложении устранены отмеченные ошибки, а смысл сохранён.",
     "The corrected sentence fixes the slips marked in it and keeps your meaning."},
    {Phrase::RewriteLinker, "Boshidagi bog‘lovchi ibora bu fikrni oldingisi bilan bog‘laydi.",
     "Связующая фраза в начале связывает эту мысль с предыдущей.",
     "A linking phrase at the start ties this point to the one before it."},
    {Phrase::NextWorkOn, "“{criterion}” mezoni ustida ishlang: {advice}",
     "Поработайте над критерием «{criterion}»: {advice}", "Work on {criterion}: {advice}"},
    {Phrase::NextModelAnswers, "Ushbu mezon bo‘yicha yuqori baholangan namunaviy javoblarni o‘rganing.",
     "Изучите образцовые ответы высокого уровня по этому критерию.",
     "Study high-band model answers for this criterion."},
    {Phrase::NextPlan, "Vaqt ichida {minimum} ta so‘zga yetish uchun besh daqiqani reja tuzishga ajrating.",
     "Потратьте пять минут на план, чтобы успеть написать {minimum, plural, one{# слово} few{# слова} many{# "
     "слов} other{# слова}}.",
     "Plan for five minutes so that you can reach {minimum} words in the time."},
    {Phrase::NextSpellingList,
     "Xato yozadigan so‘zlaringiz ro‘yxatini tuting va o‘zingizni muntazam tekshiring.",
     "Ведите список слов, в которых ошибаетесь, и регулярно проверяйте себя по нему.",
     "Keep a list of the words you misspell and test yourself on them."},
    {Phrase::NextReread, "Oxirida matnni qayta o‘qib, xatolarni topish uchun uch daqiqa qoldiring.",
     "Оставьте в конце три минуты, чтобы перечитать текст и найти ошибки.",
     "Leave three minutes at the end to reread your text for slips."},
    {Phrase::OverallSummary,
     "{task}-topshiriqqa {count} ta so‘zli javob {band} ball bilan baholandi. Eng kuchli tomoni — "
     "“{strongest}”; avvalo “{weakest}” ustida ishlash kerak.",
     "Ответ на задание {task} ({count, plural, one{# слово} few{# слова} many{# слов} other{# слова}}) "
     "оценён "
     "в {band} балла. Сильнее всего — "
     "«{strongest}»; в первую очередь стоит поработать над критерием «{weakest}».",
     "A {count}-word response to Task {task} at band {band}. The strongest area is {strongest}; the one to "
     "work "
     "on first is {weakest}."},
    {Phrase::TaskOffTopic,
     "Javob savolga javob bermaydi, chunki uning so‘zlari topshiriq mavzusi haqida emas. Topshiriqni qayta "
     "o‘qing va "
     "aynan o‘sha mavzuda yozing.",
     "Ответ не отвечает на вопрос задания, потому что его слова не относятся к теме. Перечитайте задание и "
     "пишите именно на "
     "его тему.",
     "The response does not answer the question, because its words are not about the task’s subject. Reread "
     "the task and "
     "write about exactly that."},
    {Phrase::TaskOffTopicSummary,
     "Javob savolga javob bermaydi, chunki mazmunli so‘zlarning atigi {percent} foizi topshiriq mavzusiga "
     "tegishli.",
     "Ответ не отвечает на вопрос задания, потому что к его теме относятся лишь {percent} % значимых слов.",
     "The response does not answer the question, since only {percent}% of its content words are about the "
     "task’s "
     "subject."},
    {Phrase::TaskPosition,
     "Fikringizni kirishda aniq ayting va xulosada takrorlang, masalan “I believe that …”.",
     "Ясно выскажите свою позицию во вступлении и повторите её в заключении, например «I believe that …».",
     "State your position clearly in the introduction and repeat it in the conclusion, for example “I "
     "believe "
     "that …”."},
    {Phrase::CohesionRepeats,
     "Bir xil iboralarni takrorlamang, har bir xatboshida yangi fikrni rivojlantiring.",
     "Не повторяйте одни и те же фразы, в каждом абзаце развивайте новую мысль.",
     "Do not repeat the same phrases; develop a new point in each paragraph."},
    {Phrase::GrammarFix,
     "Belgilangan grammatik xatolarni tuzatishlarga qarab o‘rganing va shu qoidalarni takrorlang.",
     "Разберите отмеченные грамматические ошибки по исправлениям и повторите эти правила.",
     "Study the grammar slips marked below with their corrections, and revise those rules."},
    {Phrase::IssueAgreement, "Fe’l yoki aniqlovchi ega bilan sonda mos kelishi kerak.",
     "Глагол или определитель должен согласоваться с подлежащим в числе.",
     "The verb or determiner must agree in number with its subject or noun."},
    {Phrase::IssueArticle, "Artikl noto‘g‘ri tanlangan.", "Артикль выбран неверно.",
     "The article is wrong here."},
    {Phrase::IssueVerbForm, "Bu yerda fe’lning boshqa shakli kerak.", "Здесь нужна другая форма глагола.",
     "The verb needs a different form here."},
    {Phrase::IssueUncountable, "Bu ot sanalmaydi: ko‘plik shakli va “a/an” bilan ishlatilmaydi.",
     "Это существительное неисчисляемое: у него нет множественного числа и артикля «a/an».",
     "This noun is uncountable, so it takes no plural and no “a/an”."},
    {Phrase::IssuePreposition, "Bu so‘z bilan boshqa predlog ishlatiladi.",
     "С этим словом употребляется другой предлог.", "This word takes a different preposition."},
    {Phrase::IssueQuestionOrder, "So‘roq gapda yordamchi fe’l egadan oldin keladi.",
     "В вопросе вспомогательный глагол стоит перед подлежащим.",
     "In a question the auxiliary verb comes before the subject."},
    {Phrase::IssueComparative, "Qiyosiy daraja noto‘g‘ri yasalgan.",
     "Сравнительная степень построена неверно.", "The comparison is formed wrongly."},
    {Phrase::IssueWordChoice, "Bu yerda boshqa so‘z kerak.", "Здесь нужно другое слово.",
     "A different word is needed here."},
    {Phrase::IssueCommaSplice,
     "Ikki mustaqil gap vergul bilan bog‘lanmaydi; nuqta yoki nuqtali vergul qo‘ying.",
     "Два самостоятельных предложения не соединяются запятой; поставьте точку или точку с запятой.",
     "Two complete sentences cannot be joined by a comma; use a full stop or a semicolon."},
    {Phrase::NotEssayRepeated,
     "Matnda bir xil gaplar takrorlangan, shuning uchun baholanadigan insho deyarli yo‘q.",
     "В тексте повторяются одни и те же предложения, поэтому оценивать почти нечего.",
     "The text repeats the same sentences, so there is little essay to assess."},
    {Phrase::NotEssayList, "Matn gaplardan emas, so‘zlar ro‘yxatidan iborat.",
     "Текст состоит не из предложений, а из списка слов.", "The text is a list of words, not sentences."},
    {Phrase::NotEssaySalad,
     "So‘zlar grammatik gaplarni tashkil qilmaydi, shuning uchun matnni insho sifatida o‘qib bo‘lmaydi.",
     "Слова не складываются в грамматически связные предложения, поэтому текст нельзя прочитать как эссе.",
     "The words do not form grammatical sentences, so the text cannot be read as an essay."},
    {Phrase::NotEssayCopied,
     "Matnning katta qismi topshiriqdan ko‘chirilgan; faqat o‘z so‘zlaringiz baholanadi.",
     "Большая часть текста списана из задания; оцениваются только ваши собственные слова.",
     "Most of the text is copied from the task; only your own words are assessed."},
    {Phrase::TaskBothViews,
     "Topshiriqda keltirilgan ikkala fikrni ham muhokama qiling, har biriga alohida xatboshi ajrating, so‘ng "
     "o‘z fikringizni bildiring.",
     "Обсудите оба мнения, названные в задании, каждое в своём абзаце, и только потом выскажите своё.",
     "Discuss both views the task names, a paragraph for each, before you give your own opinion."},
    {Phrase::TaskBothViewsCovered, "Topshiriqda keltirilgan ikkala fikr ham muhokama qilingan.",
     "Оба мнения, названные в задании, рассмотрены.", "Both views the task names are discussed."},
    {Phrase::TaskFigures,
     "Asosiy tendensiyalarni diagrammadagi raqamlar bilan asoslang: hisobotda ulardan birortasi ham "
     "keltirilmagan.",
     "Подкрепите основные тенденции цифрами из диаграммы: в отчёте нет ни одной из них.",
     "Support the main trends with figures from the chart; the report quotes none of them."},
    {Phrase::TaskFiguresQuoted, "Asosiy tendensiyalar diagrammadagi raqamlar bilan asoslangan.",
     "Основные тенденции подкреплены цифрами из диаграммы.",
     "The main trends are supported with the chart’s figures."},
    {Phrase::TaskLetterFrame,
     "Xatni “Dear Mr Brown,” kabi murojaat bilan boshlang va “Yours sincerely,” kabi jumla hamda ismingiz "
     "bilan yakunlang.",
     "Начните письмо с обращения, например «Dear Mr Brown,», и закончите его фразой вроде «Yours "
     "sincerely,» и своим именем.",
     "Open the letter with a greeting such as “Dear Mr Brown,” and close it with a line such as “Yours "
     "sincerely,” and your name."},
    {Phrase::TaskLetterPurpose,
     "Birinchi satrlardayoq nima uchun yozayotganingizni ayting, masalan “I am writing to …”.",
     "В первых строках скажите, зачем вы пишете, например «I am writing to …».",
     "Say in the first lines why you are writing, for example “I am writing to …”."},
    {Phrase::TaskLetterPoints,
     "Topshiriqdagi har bir bandga javob bering: {points} ta banddan {missing} tasi yoritilmagan.",
     "Раскройте каждый пункт задания: пропущено пунктов — {missing} из {points}.",
     "Take up every point the task lists; the letter leaves out {missing} of its {points}."},
    {Phrase::TaskLetterCovered, "Xatda topshiriqdagi barcha bandlar yoritilgan.",
     "В письме раскрыты все пункты задания.", "The letter takes up every point the task lists."},
};

// Checked at compile time so that pattern_of can index the table by enum value with no search. If
// a Phrase is added to the enum without a matching row, or rows are put out of order, the build
// fails instead of showing the wrong text.
constexpr bool table_in_order() {
    // The row count must equal Phrase::Count. With one row too few, the last enum value would
    // index past the end of the array.
    if (std::size(phrases) != static_cast<size_t>(Phrase::Count))
        return false;
    // Each row's id must equal its position. Two rows swapped would otherwise give every caller of
    // either phrase the other phrase's text, with argument names that may not match.
    for (size_t i = 0; i < std::size(phrases); ++i)
        if (static_cast<size_t>(phrases[i].id) != i)
            return false;
    // Reached only when both the count and every position agree.
    return true;
}
// Runs the check when this file is compiled; a failure stops the build with this message.
static_assert(table_in_order(), "the phrase table must list every phrase once, in the order of the enum");

// The same descriptors the application shows beside a band.
constexpr std::array<const char*, 10> descriptors[] = {
    {"Baholanadigan javob yo‘q", "Tilni bilmaydi", "Uzuq-yuluq bilim", "Juda cheklangan daraja",
     "Cheklangan daraja", "O‘rtacha daraja", "Yetarli daraja", "Yaxshi daraja", "Juda yaxshi daraja",
     "Mukammal daraja"},
    {"Нет ответа для оценки", "Не владеет языком", "Отрывочное владение", "Крайне ограниченный уровень",
     "Ограниченный уровень", "Средний уровень", "Уверенный уровень", "Хороший уровень",
     "Очень хороший уровень", "Экспертный уровень"},
    {"No assessable answer", "Non-user", "Intermittent user", "Extremely limited user", "Limited user",
     "Modest user", "Competent user", "Good user", "Very good user", "Expert user"},
};

// Maps the language to the ICU locale that sets plural categories and number formatting for its
// patterns.
const char* locale_name(FeedbackLanguage language) {
    // A switch with no default case, so a compiler warning about unhandled enum values still
    // applies if a language is added.
    switch (language) {
    // Uzbek in Latin script, to match the Latin-letter patterns in the table.
    case FeedbackLanguage::Uzbek:
        return "uz_Latn_UZ";
    // Russian locale. Its plural rules separate the one, few, many and other forms used in the
    // Russian patterns.
    case FeedbackLanguage::Russian:
        return "ru_RU";
    // English breaks out of the switch to share the fallback below.
    case FeedbackLanguage::English:
        // Falls through to en_GB.
        break;
    }
    // Reached for English and for any value the cases above do not list, so an out-of-range
    // language still gets a locale.
    return "en_GB";
}

// Returns the raw pattern of a phrase in one language. It indexes the table by the phrase's
// numeric value, which is valid because of the order check above. The id must be below
// Phrase::Count.
const char* pattern_of(FeedbackLanguage language, Phrase id) {
    // A direct index into the table with no bounds check, relying on the rule that id is a real
    // phrase.
    const PhraseText& text = phrases[static_cast<size_t>(id)];
    // The same fallback shape as locale_name: no default case, and English taken last.
    switch (language) {
    // Uzbek pattern.
    case FeedbackLanguage::Uzbek:
        return text.uz;
    // Russian pattern.
    case FeedbackLanguage::Russian:
        return text.ru;
    // English breaks out of the switch.
    case FeedbackLanguage::English:
        // Leaves the switch for the English return below.
        break;
    }
    // English is also the answer for any language value the cases do not name.
    return text.en;
}

// Compiled messages, one set per thread: ICU formatters are cheap to use but
// costly to build, and are not meant to be shared between threads.
const icu::MessageFormat& compiled(FeedbackLanguage language, Phrase id) {
    // The number of phrases per language. It is both the stride between language blocks in the
    // cache and the bound that ids must stay under.
    constexpr size_t count = static_cast<size_t>(Phrase::Count);
    // One slot for every language and phrase pair, created empty the first time a thread calls
    // this function. Each thread builds its own formatters and never touches another thread's, so
    // no locking is needed. The cache lives until that thread ends.
    thread_local std::vector<std::unique_ptr<icu::MessageFormat>> cache(3 * count);
    // The slot for a pair sits at language × count + id. For example, with 60 phrases, a language
    // whose value is 1 and phrase 5 use slot 65. This works only while the language values stay
    // below 3.
    std::unique_ptr<icu::MessageFormat>& slot =
        cache[static_cast<size_t>(language) * count + static_cast<size_t>(id)];
    // Built lazily, so a phrase that is never asked for in a language is never compiled. After the
    // first call, each later call on the same thread reuses the compiled formatter.
    if (!slot) {
        // ICU reports failure through this code, which must start at U_ZERO_ERROR because ICU
        // functions do nothing when given a code that already holds a failure.
        UErrorCode status = U_ZERO_ERROR;
        // The UTF-8 pattern is turned into ICU's UTF-16 string, and the locale is passed along so
        // that plural forms and number formatting follow the language.
        slot = std::make_unique<icu::MessageFormat>(icu::UnicodeString::fromUTF8(pattern_of(language, id)),
                                                    icu::Locale(locale_name(language)), status);
        // A pattern that does not parse, such as one with unbalanced braces, is a programming
        // error, not bad input. It is raised with the phrase number and ICU's error name.
        if (U_FAILURE(status))
            throw std::logic_error(std::string("feedback phrase ") + std::to_string(static_cast<int>(id)) +
                                   " does not compile: " + u_errorName(status));
    }
    // The reference stays valid for as long as the calling thread runs, because the slot is never
    // reset.
    return *slot;
}

} // namespace

// Picks the language from a code. Only the exact lowercase strings "uz" and "ru" match, so "UZ",
// "uz-UZ", an empty string or any other code gets English.
FeedbackLanguage feedback_language_of(std::string_view code) {
    // Exact match on the two-letter code.
    if (code == "uz")
        return FeedbackLanguage::Uzbek;
    // Russian, likewise only for exactly "ru".
    if (code == "ru")
        return FeedbackLanguage::Russian;
    // English is the default for every code that is not recognised.
    return FeedbackLanguage::English;
}

// Formats a phrase with named arguments. For example, TaskWriteMore with {"minimum", 250} gives
// "Write at least 250 words." in English. The names must match the {name} placeholders in the
// pattern. An argument the pattern does not use is passed to ICU along with the rest.
std::string phrase(FeedbackLanguage language, Phrase id,
                   std::initializer_list<std::pair<std::string_view, PhraseArgument>> arguments) {
    // Two parallel arrays, because ICU's named-argument format takes the names and the values as
    // separate arrays of equal length.
    std::vector<icu::UnicodeString> names;
    std::vector<icu::Formattable> values;
    // Reserved up front, so filling the arrays does not reallocate them.
    names.reserve(arguments.size());
    values.reserve(arguments.size());
    // Keeps the caller's order. Position i in names pairs with position i in values.
    for (const auto& [name, value] : arguments) {
        // Names are converted from UTF-8 with their explicit length, so the string_view does not
        // need a terminating null.
        names.push_back(
            icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))));
        // Whole numbers are passed to ICU as int64, so plural selection sees an integer. For
        // instance, count 1 picks the one form and prints without a fractional part.
        if (const long long* whole = std::get_if<long long>(&value))
            values.emplace_back(static_cast<int64_t>(*whole));
        else if (const double* number = std::get_if<double>(&value))
            values.emplace_back(*number);
        else
            values.emplace_back(icu::UnicodeString::fromUTF8(std::get<std::string>(value)));
    }
    // A fresh error code for the format call, separate from the one used when the pattern was
    // compiled.
    UErrorCode status = U_ZERO_ERROR;
    // ICU appends its output to this string, which starts empty.
    icu::UnicodeString formatted;
    // Formats with the cached pattern for this thread. The count given is the number of values,
    // and it equals the number of names because both arrays are filled in the same loop.
    compiled(language, id)
        .format(names.data(), values.data(), static_cast<int32_t>(values.size()), formatted, status);
    // An error from ICU, for example a numeric placeholder given a string argument, is raised as
    // std::logic_error with the phrase number and ICU's error name.
    if (U_FAILURE(status))
        throw std::logic_error(std::string("feedback phrase ") + std::to_string(static_cast<int>(id)) +
                               " could not be formatted: " + u_errorName(status));
    // The formatted UTF-16 text is converted back to UTF-8 for the caller.
    std::string text;
    // toUTF8String appends to the string it is given, which is why text starts empty here.
    formatted.toUTF8String(text);
    // Returned by value. Nothing in it refers to the per-thread cache.
    return text;
}

// Gives the descriptor for a band in the chosen language: 0 gives "No assessable answer" and 9
// gives "Expert user".
std::string band_descriptor(FeedbackLanguage language, int band) {
    // The band is clamped to 0–9 before indexing, so any value above 9 shows the descriptor for
    // band 9 and any value below 0 shows the one for 0, and the ten-entry row is never overrun.
    // The row is chosen by the language's numeric value, so the rows' order (Uzbek, Russian,
    // English) has to follow the FeedbackLanguage values.
    return descriptors[static_cast<size_t>(language)][static_cast<size_t>(std::clamp(band, 0, 9))];
}

} // namespace diraz::centre
