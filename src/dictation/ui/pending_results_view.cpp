#include "dictation/ui/pending_results_view.h"

#include "dictation/app_controller.h"
#include "shell/ui/window_keys.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Quieter than the text, but not the faint placeholder grey: these lines are read, not skipped.
    QPalette palette = label->palette();
    const QColor ink = palette.color(QPalette::WindowText);
    const QColor ground = palette.color(QPalette::Window);
    const auto mix = [](int a, int b) { return (a * 7 + b * 3) / 10; };
    palette.setColor(QPalette::WindowText, QColor(mix(ink.red(), ground.red()), mix(ink.green(), ground.green()),
                                                  mix(ink.blue(), ground.blue())));
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

void setPointSizeScale(QWidget *widget, double scale, bool bold = false)
{
    QFont font = widget->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    widget->setFont(font);
}

} // namespace

PendingResultsView::PendingResultsView(AppController &controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setWindowTitle(QString::fromUtf8(title));
    setObjectName(QString::fromLatin1(windowIdentifier));
    setMinimumSize(480, 300);
    WindowKeys::install(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto *title = new QLabel(QStringLiteral("Dictation results"), this);
    title->setObjectName(QStringLiteral("title"));
    setPointSizeScale(title, 1.5, true);
    layout->addWidget(title);

    auto *explanation = secondaryLabel(
        QStringLiteral("Finished dictation may be copied automatically when the setting is on and the clipboard is "
                       "available. Copy here again whenever you need it. Results stay in memory until dismissed or "
                       "quit; save anything you need before quitting. Other apps and clipboard managers may retain "
                       "copied text."),
        this);
    explanation->setObjectName(QStringLiteral("explanation"));
    setPointSizeScale(explanation, 0.85);
    layout->addWidget(explanation);

    m_emptyLine = secondaryLabel(QStringLiteral("No results waiting to copy."), this);
    m_emptyLine->setObjectName(QStringLiteral("emptyLine"));
    layout->addWidget(m_emptyLine);

    m_scroll = new QScrollArea(this);
    // The rows' buttons take the keyboard focus, and the list scrolls to them.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_rows = new QWidget(m_scroll);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(16);
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_rows);
    layout->addWidget(m_scroll, 1);

    connect(&m_controller, &AppController::lifecycleChanged, this, &PendingResultsView::rebuild);
    rebuild();
}

void PendingResultsView::rebuild()
{
    while (m_rowsLayout->count() > 1) {
        QLayoutItem *item = m_rowsLayout->takeAt(0);
        if (QWidget *widget = item->widget()) {
            // A row whose button is being clicked must outlive the click.
            widget->setProperty("dying", true);
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }

    const auto &pending = m_controller.lifecycle().pending;
    m_emptyLine->setVisible(pending.isEmpty());
    int index = 0;
    for (const auto &entry : pending) {
        auto *row = new QFrame(m_rows);
        row->setObjectName(QStringLiteral("resultRow"));
        row->setProperty("resultId", entry.id.toString(QUuid::WithoutBraces));
        row->setAutoFillBackground(true);
        row->setStyleSheet(QStringLiteral("QFrame#resultRow { background: palette(alternate-base); border-radius: 10px; }"));
        auto *rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(12, 12, 12, 12);
        rowLayout->setSpacing(8);

        auto *status = secondaryLabel(entry.completed ? QStringLiteral("Copied or paste dispatched")
                                                      : QStringLiteral("Waiting for Copy"),
                                      row);
        status->setObjectName(QStringLiteral("status"));
        setPointSizeScale(status, 0.85, true);
        rowLayout->addWidget(status);

        auto *notice = new QLabel(entry.notice, row);
        notice->setObjectName(QStringLiteral("notice"));
        notice->setTextFormat(Qt::PlainText);
        notice->setWordWrap(true);
        setPointSizeScale(notice, 1.0, true);
        rowLayout->addWidget(notice);

        auto *text = new QLabel(entry.text, row);
        text->setObjectName(QStringLiteral("text"));
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        rowLayout->addWidget(text);

        auto *buttons = new QHBoxLayout();
        auto *copy = new QPushButton(QStringLiteral("Copy"), row);
        copy->setObjectName(QStringLiteral("copy"));
        auto *dismiss = new QPushButton(QStringLiteral("Dismiss"), row);
        dismiss->setObjectName(QStringLiteral("dismiss"));
        buttons->addWidget(copy);
        buttons->addWidget(dismiss);
        buttons->addStretch(1);
        rowLayout->addLayout(buttons);

        const QUuid id = entry.id;
        connect(copy, &QPushButton::clicked, this, [this, id] { m_controller.copyPendingResult(id); });
        connect(dismiss, &QPushButton::clicked, this, [this, id] { m_controller.dismissPendingResult(id); });

        m_rowsLayout->insertWidget(index++, row);
    }
}
