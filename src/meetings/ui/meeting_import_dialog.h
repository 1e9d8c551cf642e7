#pragma once

#include <QFileDialog>

// The file chooser of "Import audio": opens in the user's music folder (or home when there is
// none), lists the audio and video formats the meeting reader decodes, and says what the
// chosen file is for. Drawn by the toolkit in the application's scheme, with columns wide
// enough to read and icons of its own.
class MeetingImportDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit MeetingImportDialog(QWidget *parent = nullptr);

    static QString startFolder();

    // The file to import: the desktop's own chooser where its portal answers, else this dialog.
    // Empty when the user chose nothing.
    static QString chooseFile(QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fitColumns();
};
