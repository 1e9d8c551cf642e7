#pragma once

#include <QAbstractFileIconProvider>
#include <QIcon>

// Icons of the import dialog's list, drawn here in the application's scheme: a folder, a sound
// file (a page with a waveform) and any other file (a plain page), and a drive for the places
// the toolkit lists, and the glyphs of the dialog's own tool buttons. The desktop's icon theme
// is not needed, so no entry shows an empty square where a theme lacks an icon.
class ImportFileIcons : public QAbstractFileIconProvider {
public:
    enum class Kind { folder, audio, file, drive, back, forward, up, newFolder, listMode, detailMode };

    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo &info) const override;

    static QIcon iconOf(Kind kind);
    static const QStringList &audioAndVideoSuffixes(); // "wav", "caf", … lower case
    static bool isAudioOrVideo(const QFileInfo &info);
};
