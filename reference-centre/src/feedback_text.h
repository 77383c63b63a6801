#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

// The words of the writing assessor's feedback in the three feedback languages
// (Uzbek in the Latin script, Russian, English). Every sentence is an ICU
// message, so numbers are written and plural forms chosen by each language's
// own rules ("1 слово", "3 слова", "5 слов"). Quotations of the student's
// English stay English inside the sentences.
namespace diraz::centre {

enum class FeedbackLanguage { Uzbek, Russian, English };

// "uz", "ru" or "en"; anything else (an old request without the field) is English.
FeedbackLanguage feedback_language_of(std::string_view code);

enum class Phrase {
    CriterionTaskAchievement,
    CriterionTaskResponse,
    CriterionCoherence,
    CriterionLexis,
    CriterionGrammar,
    TaskSummaryLong,
    TaskSummaryShort,
    TaskLongEnough,
    TaskWriteMore,
    TaskParagraphsApart,
    TaskEssayShape,
    TaskOverview,
    CohesionSummary,
    CohesionLinked,
    CohesionLinkMore,
    CohesionBreakLong,
    CohesionParagraphs,
    LexisSummary,
    LexisSummarySpelling,
    LexisVaried,
    LexisVary,
    LexisPrecise,
    LexisCheckSpelling,
    GrammarSummary,
    GrammarClean,
    GrammarReread,
    GrammarControlled,
    GrammarCombine,
    IssueCapitalI,
    IssueSpelling,
    IssueSpellingUnknown,
    IssueSpellingOthers,
    IssueInformal,
    IssueContraction,
    IssueRepeatedWord,
    IssueSpaceBefore,
    IssueSentenceCapital,
    IssueLongSentenceAdvice,
    IssueLongSentence,
    RewriteFixed,
    RewriteLinker,
    NextWorkOn,
    NextModelAnswers,
    NextPlan,
    NextSpellingList,
    NextReread,
    OverallSummary,
    TaskOffTopic,
    TaskOffTopicSummary,
    TaskPosition,
    CohesionRepeats,
    GrammarFix,
    IssueAgreement,
    IssueArticle,
    IssueVerbForm,
    IssueUncountable,
    IssuePreposition,
    IssueQuestionOrder,
    IssueComparative,
    IssueWordChoice,
    IssueCommaSplice,
    NotEssayRepeated,
    NotEssayList,
    NotEssaySalad,
    NotEssayCopied,
    TaskBothViews,
    TaskBothViewsCovered,
    TaskFigures,
    TaskFiguresQuoted,
    TaskLetterFrame,
    TaskLetterPurpose,
    TaskLetterPoints,
    TaskLetterCovered,
    Count,
};

using PhraseArgument = std::variant<long long, double, std::string>;

// The phrase in the language with its {name} arguments filled in.
std::string phrase(FeedbackLanguage language, Phrase id,
                   std::initializer_list<std::pair<std::string_view, PhraseArgument>> arguments = {});

// The descriptor of a whole band from 0 to 9.
std::string band_descriptor(FeedbackLanguage language, int band);

} // namespace diraz::centre
