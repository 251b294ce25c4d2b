#pragma once

#include <QDialog>
#include <QList>

class CColorButton;
class CResizablePage;
class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

// A property sheet whose pages are chosen in a tree: "::" in a page caption makes tree
// nodes ("Output formats::MP3"). A node without a page of its own shows a fixed text in
// the page area; a page's own item can hold pages too ("General", "General::Tags"). OK
// stores every page that has been shown; Cancel stores nothing. There is no Apply button.
class CTreePropSheet : public QDialog {
    Q_OBJECT
public:
    CTreePropSheet(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);

    // Tree mode is the only mode; the caption frame above the page and the images beside
    // the tree items can be switched.
    void SetTreeViewMode(bool treeViewMode = true, bool pageCaption = false,
                         bool treeImages = false);
    void SetEmptyPageText(const QString& text);
    QString emptyPageText() const;

    void AddPage(CResizablePage* page);
    int GetPageCount() const { return int(pages.size()); }
    CResizablePage* GetPage(int index) const { return pages.value(index); }
    CResizablePage* GetActivePage() const;
    // Shows a page, creating its controls the first time.
    bool SetActivePage(int index);
    bool SetActivePage(CResizablePage* page);

    QTreeWidget* pageTree() const { return tree; }
    QLabel* captionFrame() const { return captionLabel; }
    CColorButton* okButton() const { return ok; }
    CColorButton* cancelButton() const { return cancel; }
    // The tree item of a path such as "Output formats" or "Output formats::MP3".
    QTreeWidgetItem* FindItem(const QString& path) const;

public slots:
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showItem(QTreeWidgetItem* item);
    void fitPageArea();

    QList<CResizablePage*> pages;
    int startPage;
    bool showImages = false;
    QTreeWidget* tree;
    QLabel* captionLabel;
    QStackedWidget* stack;
    QLabel* emptyPage;
    CColorButton* ok;
    CColorButton* cancel;
};
