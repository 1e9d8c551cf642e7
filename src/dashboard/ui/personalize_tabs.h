#pragma once

#include <QWidget>

class DesktopAppearance;
class ProfileStore;
class QComboBox;
class QLabel;
class QPushButton;
class SettingsTheme;
class StyleStore;
class UsageCounters;

// The Styles tab of the Personalize pane: one row per entry of the style map, with the style
// chosen for that application, and a line on how the style is picked. Choosing a style saves the
// whole map at once and counts the choice.
class StylesTab : public QWidget {
    Q_OBJECT

public:
    StylesTab(StyleStore &styles, UsageCounters &counters, DesktopAppearance *appearance, QWidget *parent = nullptr);

    // Application ids in the order shown.
    QStringList rowIds() const;
    QStringList rowNames() const;
    QComboBox *picker(const QString &appId) const;
    QLabel *explainer() const { return m_explainer; }

    // The binding of a row's picker: the stored value, or "default" when there is no entry.
    QString appStyle(const QString &appId) const;
    void setAppStyle(const QString &appId, const QString &value);

private:
    void rebuild();

    StyleStore &m_styles;
    UsageCounters &m_counters;
    SettingsTheme *m_theme;
    QWidget *m_rows;
    QLabel *m_explainer;
};

// The Know Me tab: the profile card (its rows, or an invitation to run the interview) beside a
// card that shows what the profile does. The interview itself is presented by the dashboard.
class KnowMeTab : public QWidget {
    Q_OBJECT

public:
    KnowMeTab(ProfileStore &profile, UsageCounters &counters, DesktopAppearance *appearance, QWidget *parent = nullptr);

    // (label, value) of the rows shown.
    QList<QPair<QString, QString>> shownRows() const;
    QPushButton *runButton() const { return m_run; }
    QPushButton *rerunButton() const { return m_rerun; }
    QPushButton *clearButton() const { return m_clear; }
    QWidget *profileCard() const { return m_profileCard; }
    QWidget *explainerCard() const { return m_explainerCard; }

    void startInterview();
    void clearProfile();

signals:
    // The dashboard presents the Know Me interview sheet.
    void interviewRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void arrange();

    ProfileStore &m_profile;
    UsageCounters &m_counters;
    SettingsTheme *m_theme;
    QWidget *m_profileCard;
    QWidget *m_explainerCard;
    QWidget *m_emptyForm;
    QWidget *m_filledForm;
    QWidget *m_rowsHolder;
    QPushButton *m_run;
    QPushButton *m_rerun;
    QPushButton *m_clear;
    bool m_sideBySide = false;
};
