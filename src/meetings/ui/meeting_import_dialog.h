#pragma once

#include <QFileDialog>

// The file chooser of "Import audio": opens in the user's music folder (or home when there is
// none), lists the audio and video formats the meeting reader decodes, and says what the
// chosen file is for.
class MeetingImportDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit MeetingImportDialog(QWidget *parent = nullptr);

    static QString startFolder();
};
