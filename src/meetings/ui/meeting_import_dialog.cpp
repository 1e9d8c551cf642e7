#include "meetings/ui/meeting_import_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>

namespace {

const QString kPurpose = QStringLiteral("Choose audio to save in your local meeting library.");

// What the meeting reader decodes: libsndfile's formats and FFmpeg's common audio and video
// containers (a video contributes its first audio track).
const QStringList kFilters = {
    QStringLiteral("Audio and video files (*.wav *.caf *.flac *.ogg *.oga *.opus *.mp3 *.m4a *.m4b *.aac *.wma "
                   "*.amr *.aif *.aiff *.aifc *.au *.snd *.w64 *.rf64 *.mka *.webm *.weba *.mp4 *.m4v *.mov "
                   "*.mkv *.avi *.3gp)"),
    QStringLiteral("All files (*)"),
};

} // namespace

MeetingImportDialog::MeetingImportDialog(QWidget *parent)
    : QFileDialog(parent, QStringLiteral("Import meeting audio"), startFolder())
{
    setObjectName(QStringLiteral("meetingImportDialog"));
    setNameFilters(kFilters);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    setToolTip(kPurpose);
    // The message stands under the file list where a user reads it; a dialog drawn by the
    // desktop has no room for it and keeps the tooltip.
    if (auto *grid = qobject_cast<QGridLayout *>(layout())) {
        auto *purpose = new QLabel(kPurpose, this);
        purpose->setObjectName(QStringLiteral("importPurpose"));
        purpose->setWordWrap(true);
        grid->addWidget(purpose, grid->rowCount(), 0, 1, grid->columnCount());
    }
}

QString MeetingImportDialog::startFolder()
{
    // A folder that does not exist would be typed into the file-name box instead.
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return !music.isEmpty() && QFileInfo(music).isDir() ? music : QDir::homePath();
}
