#include "meetings/ui/meeting_import_dialog.h"

#include "meetings/ui/import_file_icons.h"
#include "platform/portal_file_chooser.h"

#include <QComboBox>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeView>

namespace {

const QString kTitle = QStringLiteral("Import meeting audio");
const QString kPurpose = QStringLiteral("Choose audio to save in your local meeting library.");

const QList<PortalFileChooser::Filter> &filters()
{
    static const QList<PortalFileChooser::Filter> kFilters = [] {
        QStringList patterns;
        for (const QString &suffix : ImportFileIcons::audioAndVideoSuffixes())
            patterns << QStringLiteral("*.") + suffix;
        return QList<PortalFileChooser::Filter>{
            {QStringLiteral("Audio and video files"), patterns},
            {QStringLiteral("All files"), QStringList{QStringLiteral("*")}},
        };
    }();
    return kFilters;
}

QStringList filterNames()
{
    QStringList names;
    for (const PortalFileChooser::Filter &filter : filters())
        names << QStringLiteral("%1 (%2)").arg(filter.name, filter.patterns.join(QLatin1Char(' ')));
    return names;
}

} // namespace

MeetingImportDialog::MeetingImportDialog(QWidget *parent)
    : QFileDialog(parent, kTitle, startFolder())
{
    setObjectName(QStringLiteral("meetingImportDialog"));
    // The toolkit's own dialog: the desktop's was asked through its portal first.
    setOption(QFileDialog::DontUseNativeDialog);
    // One provider for every dialog, living as long as the program: the file list asks it for
    // icons from a thread of its own, also while a dialog goes.
    static ImportFileIcons icons;
    setIconProvider(&icons);
    setNameFilters(filterNames());
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setViewMode(QFileDialog::Detail);
    setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    setToolTip(kPurpose);
    resize(860, 540);
    // The message stands under the file list where a user reads it; a dialog drawn by the
    // desktop has no room for it and keeps the tooltip.
    if (auto *grid = qobject_cast<QGridLayout *>(layout())) {
        auto *purpose = new QLabel(kPurpose, this);
        purpose->setObjectName(QStringLiteral("importPurpose"));
        purpose->setWordWrap(true);
        grid->addWidget(purpose, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // The tool buttons' icons come from the desktop's icon theme, which may have none of them.
    const std::pair<const char *, ImportFileIcons::Kind> tools[] = {
        {"backButton", ImportFileIcons::Kind::back},         {"forwardButton", ImportFileIcons::Kind::forward},
        {"toParentButton", ImportFileIcons::Kind::up},       {"newFolderButton", ImportFileIcons::Kind::newFolder},
        {"listModeButton", ImportFileIcons::Kind::listMode}, {"detailModeButton", ImportFileIcons::Kind::detailMode}};
    // The meetings window's buttons are padded for titles; these hold only an icon, which that
    // padding would squeeze out of its square.
    setStyleSheet(QStringLiteral("QToolButton { padding: 2px; }"));
    for (const auto &[name, kind] : tools) {
        if (auto *button = findChild<QToolButton *>(QLatin1String(name)))
            button->setIcon(ImportFileIcons::iconOf(kind));
    }
    // The list of formats is long: its box does not set the dialog's width.
    if (auto *types = findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))) {
        types->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        types->setMinimumContentsLength(24);
    }
    if (auto *list = findChild<QTreeView *>(QStringLiteral("treeView"))) {
        // Size, kind and date are as wide as what they show; the name takes the rest.
        list->header()->setStretchLastSection(false);
        list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < 4; ++column)
            list->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        list->header()->setMinimumSectionSize(60);
    }
}

void MeetingImportDialog::showEvent(QShowEvent *event)
{
    QFileDialog::showEvent(event);
    fitColumns();
}

void MeetingImportDialog::fitColumns()
{
    if (auto *list = findChild<QTreeView *>(QStringLiteral("treeView"))) {
        for (int column = 1; column < 4; ++column)
            list->resizeColumnToContents(column);
    }
}

QString MeetingImportDialog::startFolder()
{
    // A folder that does not exist would be typed into the file-name box instead.
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return !music.isEmpty() && QFileInfo(music).isDir() ? music : QDir::homePath();
}

QString MeetingImportDialog::chooseFile(QWidget *parent)
{
    // One chooser at a time: the desktop's does not block this program's windows.
    static bool choosing = false;
    if (choosing)
        return {};
    choosing = true;
    PortalFileChooser::Request request;
    request.title = kTitle;
    request.acceptLabel = QStringLiteral("Import");
    request.filters = filters();
    request.folder = startFolder();
    if (parent && parent->window())
        request.parentWindow = PortalFileChooser::windowIdentifier(
            parent->window()->winId(), QGuiApplication::platformName() == QLatin1String("xcb"));
    const std::optional<QString> chosen = PortalFileChooser::openFile(QDBusConnection::sessionBus(), request);
    choosing = false;
    if (chosen)
        return *chosen;

    MeetingImportDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
