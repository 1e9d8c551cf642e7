/*
 * Shows the last recognized words in quotation marks with a comparison line under them. The
 * dictation session owns both the text and the speech time, and the page keeps no copy: refresh()
 * reads them into the two labels, while heading() builds the screen reader's sentence from the
 * same two values. The constructor fills the labels once, a change of the text fills them again,
 * and so does appear().
 */
#include "onboarding/ui/first_words_page.h"

#include "core/ui/fitted_text_label.h"
#include "core/ui/ui_font.h"
#include "dictation/dictation_session.h"
#include "onboarding/first_words.h"
#include "onboarding/ink_fill.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/ui/ob_palette.h"
#include "onboarding/ui/ob_widgets.h"

#include <QVBoxLayout>

FirstWordsPage::FirstWordsPage(OnboardingFlow &flow, QWidget *parent)
    : OnboardingPage(flow, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    // The glyph gets a function, so it can ask for the current motion setting. `flow` is captured
    // by reference and must outlive the page.
    layout->addWidget(new OnboardingRingGlyph(
                          76, [&flow] { return flow.reduceMotion(); }, this),
                      0, Qt::AlignHCenter);
    layout->addSpacing(22);
    QLabel *eyebrow = OB::label(QStringLiteral("YOUR FIRST WORDS"), 11, 700, QStringLiteral("positive"), this);
    QFont eyebrowFont = UiFont::pixels(11, QFont::Bold, true);
    eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.77);
    eyebrow->setFont(eyebrowFont);
    eyebrow->setAccessibleDescription(QStringLiteral("heading"));
    layout->addWidget(eyebrow, 0, Qt::AlignHCenter);
    layout->addSpacing(14);
    // Long first words are cut at a word after three lines rather than pushing the page out of the window.
    m_quote = new FittedTextLabel(QString(), 3, this);
    m_quote->setFont(UiFont::pixels(21, QFont::Medium));
    m_quote->setProperty("obRole", QStringLiteral("ink"));
    m_quote->setAlignment(Qt::AlignHCenter);
    m_quote->setFixedWidth(460);
    layout->addWidget(m_quote, 0, Qt::AlignHCenter);
    m_comparison = OB::wrapped(OB::label(QString(), 13, 400, QStringLiteral("ink2"), this));
    m_comparison->setAlignment(Qt::AlignHCenter);
    m_comparison->setFixedWidth(560);
    // The gap above the comparison belongs to the label itself, so it goes away when the label is
    // hidden.
    m_comparison->setContentsMargins(0, 16, 0, 0);
    layout->addWidget(m_comparison, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(&flow.dictation(), &DictationSession::lastRecognizedTextChanged, this, &FirstWordsPage::refresh);
    refresh();
}

void FirstWordsPage::refresh()
{
    const DictationSession &controller = m_flow.dictation();
    const auto recognized = controller.lastRecognizedText();
    // Before anything has been recognized, the suggested sentence stands in the quotation marks.
    m_quote->setFullText(QStringLiteral("\u201c%1\u201d").arg(recognized.value_or(suggestedSentence())));
    const auto comparison = typingComparisonText(recognized, controller.lastSpeechSeconds());
    m_comparison->setText(comparison.value_or(QString()));
    // No comparison hides the label, so the column centres without an empty line.
    m_comparison->setVisible(comparison.has_value());
}

void FirstWordsPage::appear()
{
    refresh();
    m_quote->setAccessibleName(heading());
}

QString FirstWordsPage::heading() const
{
    // Screen readers hear the words and the comparison at once.
    const DictationSession &controller = m_flow.dictation();
    return firstWordsAnnouncement(controller.lastRecognizedText(), controller.lastSpeechSeconds());
}
