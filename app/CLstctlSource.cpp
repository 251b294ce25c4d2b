/*
 * Shows the source files as rows and owns the entry behind each one. An entry's index in entries,
 * its row member and its row in the tree are the same number, and adding and removing must keep
 * them so. The selected row is cached from the tree's signals, or set directly where those are
 * blocked. Right and double clicks go on to the window that contains the list.
 */
#include "CLstctlSource.h"

#include "AppEvents.h"
#include "CBaseAudio.h"
#include "FileHelpers.h"
#include "kit/COddRowDelegate.h"

#include "tvModuleManager.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QMouseEvent>

namespace {

QIcon fileTypeIcon(const QString& name) {
    // By name alone: the file need not exist.
    static const QMimeDatabase mimeTypes;
    static const QFileIconProvider icons;
    const QMimeType type = mimeTypes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // Tries the theme's icon for the exact type, then the one for its general kind, and last a
    // plain file icon.
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(),
                                                              icons.icon(QFileIconProvider::File)));
}

QString sizeText(int size) {
    const auto bytes = unsigned(size);
    // The decimals are cut, not rounded: 1600000 bytes give 1.52MB.
    return QString::asprintf("%u.%02uMB", bytes / 1048576u,
                             unsigned(uint64_t(bytes % 1048576u) * 100u / 1048576u));
}

} // namespace

CLstctlSource::CLstctlSource(QWidget* parent) : QTreeWidget(parent) {
    // Current item and selection change separately, so both signals recompute the row and the
    // later one leaves it right.
    connect(this, &QTreeWidget::currentItemChanged, this, [this] { updateSelectedRow(); });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { updateSelectedRow(); });
}

CLstctlSource::~CLstctlSource() = default;

bool CLstctlSource::SetupList() {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setItemDelegate(new COddRowDelegate(this));
    setColumnCount(5);
    setHeaderLabels({"Audio File", "Samplerate", "Bitrate", "Length", "Size"});
    const int widths[] = {150, 100, 100, 100, 100};
    for (int column = 0; column < 5; ++column) {
        setColumnWidth(column, widths[column]);
        headerItem()->setTextAlignment(column, Qt::AlignCenter);
    }
    header()->setStretchLastSection(false);
    return true;
}

int CLstctlSource::AddEntry(CBaseAudio* entry) {
    // Taken over at once, so the entry is freed even if a later step throws.
    std::unique_ptr<CBaseAudio> owned(entry);
    const int row = topLevelItemCount();
    owned->row = row;

    auto* item = new QTreeWidgetItem;
    item->setText(0, owned->name);
    item->setIcon(0, fileTypeIcon(owned->name));
    for (int column = 0; column < 5; ++column)
        item->setTextAlignment(column, Qt::AlignCenter);

    int length = -1, bitrate = -1, samplerate = -1;
    std::string error;
    const QByteArray fileName = QFile::encodeName(owned->path);
    if (moduleManager &&
        moduleManager->getAudioFileInfo(fileName.constData(), length, bitrate, samplerate, error)) {
        item->setText(1, QString::asprintf("%d Hz", samplerate));
        item->setText(2, QString::asprintf("%d kbps", bitrate / 1000));
        // The length is in seconds: 185 is shown as 3:05.
        item->setText(3,
                      QString::asprintf("%u:%02u", unsigned(length) / 60, unsigned(length) % 60));
    } else {
        // The file is listed all the same, with bit rate and length left blank.
        item->setText(1, "cant get info");
    }
    owned->size = GetAudioFileSize(owned->path);
    item->setText(4, sizeText(owned->size));

    addTopLevelItem(item);
    entries.push_back(std::move(owned));
    return row;
}

int CLstctlSource::GetSelectedRow() const {
    return topLevelItemCount() == 0 ? -1 : selectedRow;
}

CBaseAudio* CLstctlSource::FindEntry(int row) const {
    return row >= 0 && size_t(row) < entries.size() ? entries[size_t(row)].get() : nullptr;
}

CBaseAudio* CLstctlSource::GetSelectedEntry() const {
    const int row = GetSelectedRow();
    return row < 0 ? nullptr : FindEntry(row);
}

bool CLstctlSource::RemoveEntry(int row) {
    CBaseAudio* entry = FindEntry(row);
    if (!entry)
        return false;
    entries.erase(entries.begin() + row);
    // Later entries move up by one: after row 1 of 4 is removed, the former rows 2 and 3 become 1
    // and 2.
    for (size_t i = size_t(row); i < entries.size(); ++i)
        entries[i]->row = int(i);
    // Taking the item out would otherwise signal a new current item and select a neighbour in the
    // middle of the removal. With signals blocked, selectedRow has to be reset by hand below.
    const QSignalBlocker blocker(this);
    // takeTopLevelItem hands the item over to the caller, who must delete it.
    delete takeTopLevelItem(row);
    // Nothing is selected afterwards, on screen either.
    clearSelection();
    setCurrentItem(nullptr);
    selectedRow = -1;
    return true;
}

void CLstctlSource::RemoveAll() {
    const QSignalBlocker blocker(this);
    clear();
    entries.clear();
    selectedRow = -1;
}

void CLstctlSource::updateSelectedRow() {
    // A row counts as selected only while it is both selected and current.
    QTreeWidgetItem* item = currentItem();
    selectedRow = item && item->isSelected() ? indexOfTopLevelItem(item) : -1;
}

void CLstctlSource::contextMenuEvent(QContextMenuEvent* event) {
    // Without a parent widget there is no window to tell, and the click is only accepted.
    if (QWidget* target = parentWidget() ? parentWidget()->window() : nullptr) {
        CListContextMenuEvent menuEvent(event->globalPos());
        QApplication::sendEvent(target, &menuEvent);
    }
    event->accept();
}

// Posted, unlike the context menu event, so the window reacts after the mouse event has been dealt
// with. The event queue takes ownership, hence the new.
void CLstctlSource::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    if (QWidget* target = parentWidget() ? parentWidget()->window() : nullptr)
        QApplication::postEvent(target, new QEvent(AppEvents::WM_LIST_PLAY));
}
