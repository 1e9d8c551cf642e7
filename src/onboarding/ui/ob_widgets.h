#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <functional>

class QFocusEvent;
class QTimer;

namespace OB {
// A label in the onboarding style: pixel size, weight and a colour role of OBPalette.
QLabel *label(const QString &text, double px, int weight, const QString &role, QWidget *parent = nullptr);
// Whether a control holds the focus from the keyboard (Tab, Backtab, a shortcut) after `event`,
// which it held so before when `keyboard`: the focus ring marks keyboard focus only, and leaving
// and coming back to the window keeps what the control had.
bool keyboardFocus(const QFocusEvent *event, bool keyboard);
// `label`, wrapping its words.
QLabel *wrapped(QLabel *label);
// A step's title: bold ink, a little tighter than the body.
QLabel *titleLabel(const QString &text, QWidget *parent, double px = 25);
// A colour as rich text spells one, with its opacity.
QString colorName(const QColor &color);
} // namespace OB

// A button drawn as text or as a capsule, without the desktop's chrome.
class OBButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Style {
        capsule, // accent capsule, onAccent text; `dimmed` turns it into card and ink3
        text, // plain text in a colour role
    };

    OBButton(const QString &text, Style style, QWidget *parent = nullptr);

    void setPxSize(double px)
    {
        m_px = px;
        updateGeometry();
    }
    void setWeight(int weight)
    {
        m_weight = weight;
        updateGeometry();
    }
    void setPadding(int horizontal, int vertical)
    {
        m_padX = horizontal;
        m_padY = vertical;
        updateGeometry();
    }
    void setRole(const QString &role)
    {
        m_role = role;
        update();
    }
    void setDimmed(bool dimmed)
    {
        m_dimmed = dimmed;
        update();
    }
    // The capsule's fill role ("accent" by default) and its text colour.
    void setFill(const QString &role, const QColor &text)
    {
        m_fillRole = role;
        m_fillText = text;
        update();
    }
    bool isDimmed() const { return m_dimmed; }
    // Holds the focus and shows it: it came by the keyboard.
    bool showsKeyboardFocus() const { return hasFocus() && m_keyboardFocus; }
    QSize sizeHint() const override;
    // A hidden button gives up the focus rather than passing it on as if by Tab.
    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Style m_style;
    bool m_keyboardFocus = false;
    double m_px = 13.5;
    int m_weight = 600;
    int m_padX = 22;
    int m_padY = 10;
    QString m_role = QStringLiteral("ink2");
    bool m_dimmed = false;
    QString m_fillRole = QStringLiteral("accent");
    QColor m_fillText;
};

// A rounded card: fill and a 1-point hairline border drawn inside its edge.
class OBCard : public QWidget {
    Q_OBJECT

public:
    explicit OBCard(QWidget *parent = nullptr, double radius = 12);
    // The fill's colour role ("card" by default; "inkTint" is ink at 3 %).
    void setFillRole(const QString &role)
    {
        m_fillRole = role;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
    QString m_fillRole = QStringLiteral("card");
};

// A 1-point hairline rule, inset on both sides.
// The animated ring with five soft lobes; one still frame when motion is reduced.
class OnboardingRingGlyph : public QWidget {
    Q_OBJECT

public:
    OnboardingRingGlyph(double size, std::function<bool()> reduceMotion, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::function<bool()> m_reduceMotion;
    QTimer *m_timer;
};

// A thin capsule track with a fill of `fraction` (clamped; not a number fills it all); a progress
// bar to screen readers.
class OBProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit OBProgressBar(QWidget *parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }
    void setFailed(bool failed)
    {
        m_failed = failed;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction = 0;
    bool m_failed = false;
};

// The footer's "Try it" while the model downloads: not a button; an accent fill grows inside.
class DownloadProgressCapsule : public QWidget {
    Q_OBJECT

public:
    explicit DownloadProgressCapsule(QWidget *parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }
    QSize sizeHint() const override;
    // The width of the accent fill for a capsule `width` wide.
    static double fillWidth(double width, double fraction);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction = 0;
};
