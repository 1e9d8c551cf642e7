#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>

#include <functional>

class DesktopAppearance;
class QLabel;
class QVBoxLayout;

// Colours of the dashboard's settings views, chosen from the desktop's current scheme each time
// they are applied; widgets registered with bind() are recoloured when the scheme changes.
class SettingsTheme : public QObject {
    Q_OBJECT

public:
    enum class Role { ink, secondaryInk, accent, destructive, positive };

    explicit SettingsTheme(DesktopAppearance *appearance, QObject *parent = nullptr);

    bool isDark() const;
    QColor color(Role role) const;
    QColor cardFill() const;
    QColor hairline() const;
    QColor background() const;

    // Text colour of `widget` follows `role`.
    void bind(QWidget *widget, Role role);
    // Runs `apply` now and after every scheme change while `owner` lives.
    void follow(QObject *owner, std::function<void()> apply);
    // A palette for native controls (menus, fields, buttons) in the current scheme.
    QPalette controlPalette(const QPalette &base) const;

signals:
    void changed();

private:
    void reapply();
    void applyInk(QWidget *widget, Role role) const;

    QPointer<DesktopAppearance> m_appearance;
    QList<QPair<QPointer<QWidget>, Role>> m_bound;
};

// A switch: a checkable button drawn as a pill with a knob, green when on.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {34, 20}; }
    // The scheme the switch is drawn in; without one it goes by its palette.
    void setTheme(SettingsTheme *theme);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<SettingsTheme> m_theme;
};

// A titled card: the title in small bold capitals, a hairline, then the caller's rows.
class SectionCard : public QFrame {
    Q_OBJECT

public:
    SectionCard(const QString &title, SettingsTheme &theme, QWidget *parent = nullptr);

    QVBoxLayout *content() const { return m_content; }
    QLabel *titleLabel() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SettingsTheme &m_theme;
    QLabel *m_title;
    QVBoxLayout *m_content;
};

// The row builders every card uses. Rows carry their own padding.
namespace SettingsRows {
// Label at the left, `control` (may be null) at the right; 16 × 11 padding.
QWidget *labeledRow(const QString &label, QWidget *control, SettingsTheme &theme, QWidget *parent);
// Label and a switch; 16 × 8 padding. The switch is returned through `toggle`.
QWidget *switchRow(const QString &label, SettingsSwitch **toggle, SettingsTheme &theme, QWidget *parent);
// A caption under the row it explains; 16 at the sides, 9 below.
QLabel *rowCaption(const QString &text, SettingsTheme &theme, QWidget *parent);
// A caption of the AI cleanup card: no inset of its own.
QLabel *caption(const QString &text, SettingsTheme &theme, QWidget *parent);
// A borderless text button in `role`'s colour.
QAbstractButton *plainButton(const QString &text, SettingsTheme::Role role, double pixels, SettingsTheme &theme,
                             QWidget *parent);
// The label of a labeled row, for tests and for rows whose text changes.
QLabel *rowLabel(QWidget *row);
} // namespace SettingsRows
