/*
 * Builds a dialog with a tree on the left and a stack of pages on the right, where the tree's
 * current item decides which page is on top. AddPage() turns a caption path into tree items and
 * stores the page's index in the last one; showItem() reads that index back, creates the page and
 * raises it. Selection by code goes through the tree as well, so tree, caption and page stay in
 * step. OK and Cancel are passed on to the pages that have a window before the dialog closes.
 */
#include "CTreePropSheet.h"

#include "CColorButton.h"
#include "CDialogUnits.h"
#include "CResizablePage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Item data under this role is an index into pages, or -1 for a node that has no page of its own.
constexpr int pageRole = Qt::UserRole;
const char* const pathSeparator = "::";

} // namespace

CTreePropSheet::CTreePropSheet(const QString& caption, QWidget* parent, int selectPage)
    : QDialog(parent), startPage(selectPage), tree(new QTreeWidget(this)),
      captionLabel(new QLabel(this)), stack(new QStackedWidget(this)), emptyPage(new QLabel(stack)),
      ok(new CColorButton("OK", this)), cancel(new CColorButton("Cancel", this)) {
    setWindowTitle(caption);
    const CDialogUnits units(font());

    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(true);
    tree->setColumnCount(1);
    tree->setFixedWidth(units.x(90));
    // Mouse, keyboard and setCurrentItem() all arrive here, so pages are switched in one place.
    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { showItem(current); });

    QFont bold = captionLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    captionLabel->setFont(bold);
    captionLabel->setAutoFillBackground(true);
    captionLabel->setBackgroundRole(QPalette::Highlight);
    captionLabel->setForegroundRole(QPalette::HighlightedText);
    captionLabel->setMargin(units.x(3));
    captionLabel->setTextFormat(Qt::PlainText);

    emptyPage->setAlignment(Qt::AlignCenter);
    emptyPage->setTextFormat(Qt::PlainText);
    // The first widget added becomes the stack's current one, so this label is on top until a page
    // is chosen; showEvent() relies on that.
    stack->addWidget(emptyPage);

    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CTreePropSheet::accept);
    connect(cancel, &QPushButton::clicked, this, &CTreePropSheet::reject);

    auto* pageArea = new QVBoxLayout;
    pageArea->setSpacing(units.y(3));
    pageArea->addWidget(captionLabel);
    pageArea->addWidget(stack, 1);
    auto* top = new QHBoxLayout;
    top->setSpacing(units.x(4));
    top->addWidget(tree);
    top->addLayout(pageArea, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (CColorButton* button : {ok, cancel}) {
        button->setMinimumSize(units.size(50, 14));
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(units.x(7), units.y(7), units.x(7), units.y(7));
    layout->setSpacing(units.y(7));
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    // The dialog follows its layout's size hint and cannot be resized by hand, so it grows when
    // fitPageArea() raises the stack's minimum.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The image choice is read when AddPage() makes an item, so call this before adding pages; items
// already in the tree keep their look.
void CTreePropSheet::SetTreeViewMode(bool, bool pageCaption, bool treeImages) {
    captionLabel->setVisible(pageCaption);
    showImages = treeImages;
}

void CTreePropSheet::SetEmptyPageText(const QString& text) {
    emptyPage->setText(text);
}

QString CTreePropSheet::emptyPageText() const {
    return emptyPage->text();
}

// For "Output formats::MP3" the first part finds or makes a node and the second becomes a new item
// below it. Add a page before the pages under its caption: the last part always gets a fresh item,
// while the parts before it reuse one with the same text.
void CTreePropSheet::AddPage(CResizablePage* page) {
    const int index = int(pages.size());
    pages.append(page);
    stack->addWidget(page);

    const QStringList path = page->caption().split(pathSeparator);
    QTreeWidgetItem* parent = nullptr;
    for (qsizetype level = 0; level < path.size(); ++level) {
        const bool last = level == path.size() - 1;
        QTreeWidgetItem* item = nullptr;
        const int count = parent ? parent->childCount() : tree->topLevelItemCount();
        // A page's own item also holds the pages under its caption ("General::Tags").
        for (int i = 0; !last && i < count && !item; ++i) {
            QTreeWidgetItem* child = parent ? parent->child(i) : tree->topLevelItem(i);
            if (child->text(0) == path[level])
                item = child;
        }
        if (!item) {
            item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
            item->setText(0, path[level]);
            item->setData(0, pageRole, last ? index : -1);
            if (showImages)
                item->setIcon(
                    0, style()->standardIcon(last ? QStyle::SP_FileIcon : QStyle::SP_DirIcon));
        }
        item->setExpanded(true);
        parent = item;
    }
    fitPageArea();
}

void CTreePropSheet::fitPageArea() {
    // Width and height grow separately: pages of 300 by 150 and 260 by 250 need 300 by 250. The
    // sheet then keeps its size while the user moves between pages.
    QSize largest;
    for (const CResizablePage* page : pages)
        largest = largest.expandedTo(page->templateSize());
    stack->setMinimumSize(largest);
}

// Descends one level for each part of the path and takes the first child with exactly that text. A
// part without a match ends the search with null.
QTreeWidgetItem* CTreePropSheet::FindItem(const QString& path) const {
    QTreeWidgetItem* found = nullptr;
    for (const QString& name : path.split(pathSeparator)) {
        QTreeWidgetItem* next = nullptr;
        const int count = found ? found->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem* child = found ? found->child(i) : tree->topLevelItem(i);
            if (child->text(0) == name)
                next = child;
        }
        if (!next)
            return nullptr;
        found = next;
    }
    return found;
}

CResizablePage* CTreePropSheet::GetActivePage() const {
    // The cast yields null while the empty page is on top, since that is a plain label.
    return qobject_cast<CResizablePage*>(stack->currentWidget());
}

bool CTreePropSheet::SetActivePage(int index) {
    CResizablePage* page = GetPage(index);
    // GetPage() gives null for an index out of range, so a negative or too large index ends here.
    if (!page)
        return false;
    QTreeWidgetItem* item = FindItem(page->caption());
    if (!item)
        return false;
    // Setting the item that is already current emits no signal, so the page has to be shown
    // directly.
    if (tree->currentItem() == item)
        showItem(item);
    else
        tree->setCurrentItem(item);
    return true;
}

bool CTreePropSheet::SetActivePage(CResizablePage* page) {
    // An unknown page has index -1, which the other overload answers with false.
    return SetActivePage(int(pages.indexOf(page)));
}

void CTreePropSheet::showItem(QTreeWidgetItem* item) {
    // The tree reports a null current item when the selection goes away; the page on top then
    // stays.
    if (!item)
        return;
    CResizablePage* page = GetPage(item->data(0, pageRole).toInt());
    captionLabel->setText(item->text(0));
    if (!page) {
        stack->setCurrentWidget(emptyPage);
        return;
    }
    // Create() comes first, so the page has its controls by the time it is raised.
    page->Create();
    stack->setCurrentWidget(page);
}

void CTreePropSheet::showEvent(QShowEvent* event) {
    // The start page is chosen when nothing else has been, so a page selected before the dialog
    // opens, or left from an earlier showing, is kept.
    if (!GetActivePage() && stack->currentWidget() == emptyPage && !tree->currentItem())
        SetActivePage(startPage);
    QDialog::showEvent(event);
}

void CTreePropSheet::accept() {
    // A page without a window has no controls to read, so its settings stay untouched.
    for (CResizablePage* page : pages)
        if (page->hasWindow())
            page->OnOK();
    QDialog::accept();
}

void CTreePropSheet::reject() {
    for (CResizablePage* page : pages)
        if (page->hasWindow())
            page->OnCancel();
    QDialog::reject();
}
