#pragma once

#include "meetings/meetings_view_services.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DesktopAppearance;
class MeetingWork;
class MeetingStore;
class MeetingsViewState;
class MeetingDetailView;
class MeetingsSidebar;
class QDialog;
class QLabel;
class QMessageBox;
class QStackedWidget;
class QTimer;

// The meetings window's content: the library sidebar with the recording controls beside the
// detail of the selected meeting. The dashboard shows it as its Meetings pane; MeetingsWindow
// shows it on its own. Its dialogs (consent, delete confirmation, the "Meetings" alert) are
// window-modal.
class MeetingsView : public QWidget {
    Q_OBJECT

public:
    MeetingsView(MeetingWork &operations, MeetingStore &store, DesktopAppearance *appearance = nullptr,
                 MeetingsViewServices services = MeetingsViewServices::live(), QWidget *parent = nullptr);
    ~MeetingsView() override;

    MeetingsViewState &state() const { return *m_state; }

    // The file dialogs; tests answer them without a dialog. An empty path means cancelled.
    std::function<QString()> chooseImportFile;
    std::function<QString(const QString &proposedName, bool markdown)> chooseExportFile;

    // The open dialogs, for tests and screenshots (none when closed).
    QDialog *consentDialog() const;
    QMessageBox *deleteDialog() const;
    QMessageBox *alertDialog() const;

    bool isDark() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The parts of the window that a change concerns.
    enum Area { sidebarArea = 1, detailArea = 2 };
    void scheduleRefresh(int areas);
    void refresh();
    void refreshAreas(int areas);
    void applyLook();
    void syncConsentDialog();
    void syncDeleteDialog();
    void syncAlert();
    void importAudio();
    void exportNotes(bool markdown);
    void copyNotes();

    std::unique_ptr<MeetingsViewState> m_state;
    DesktopAppearance *m_appearance;
    MeetingsSidebar *m_sidebar = nullptr;
    QStackedWidget *m_detailStack = nullptr;
    QWidget *m_placeholder = nullptr;
    QLabel *m_placeholderHint = nullptr;
    MeetingDetailView *m_detail = nullptr;
    QTimer *m_tick = nullptr;
    QDialog *m_consent = nullptr;
    QMessageBox *m_delete = nullptr;
    QMessageBox *m_alert = nullptr;
    int m_queuedAreas = 0;
    std::optional<bool> m_appliedDark;
};

// The meetings view in a window of its own ("Meetings"), for a desktop where the dashboard is
// not at hand. Closing only hides it; showing it again raises it.
class MeetingsWindow : public QWidget {
    Q_OBJECT

public:
    MeetingsWindow(MeetingWork &operations, MeetingStore &store, DesktopAppearance *appearance = nullptr,
                   QWidget *parent = nullptr);

    MeetingsView &view() const { return *m_view; }
    // Shows the window, brings it to the front and gives it the focus.
    void showAndRaise();

private:
    MeetingsView *m_view;
};
