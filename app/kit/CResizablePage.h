#pragma once

#include "CDialogUnits.h"

#include <QHash>
#include <QString>
#include <QWidget>

class QComboBox;
class QLineEdit;

// A page of the tree property sheet. The page object exists from its construction; its
// controls (its "window") are made the first time the sheet shows it, so a page that was
// never shown has nothing to store. Geometry comes from the page's template in dialog units.
class CResizablePage : public QWidget {
    Q_OBJECT
public:
    // templateWidth and templateHeight are in dialog units.
    CResizablePage(const QString& caption, int templateWidth, int templateHeight);

    // The caption; "::" separates the tree path of the page.
    const QString& caption() const { return pageCaption; }
    QSize templateSize() const { return units.size(templateUnits.width(), templateUnits.height()); }
    const CDialogUnits& dialogUnits() const { return units; }

    bool hasWindow() const { return created; }
    // Makes the controls and initialises them, once.
    void Create();

    // The sheet's OK, for pages that have a window: store the controls.
    virtual void OnOK() {}
    virtual void OnCancel() {}

    QWidget* GetDlgItem(int id) const { return items.value(id); }
    template <class T> T* item(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }

    // Reads an edit field as an unsigned number; anything but digits (around spaces) reads 0.
    static unsigned ReadUnsigned(const QString& text);
    static unsigned GetDlgItemUInt(const QLineEdit* edit);
    static void SetDlgItemInt(QLineEdit* edit, int value);
    // Selects the item at index, or nothing when there is no such item.
    static void SelectItem(QComboBox* combo, int index);

protected:
    // Creates the controls of the template.
    virtual void BuildControls() = 0;
    // Fills lists and loads the controls from the current values.
    virtual void OnInitDialog() {}

    // Puts a control of the template on the page; id -1 for controls the page never asks
    // for. Controls taller than the template allows keep their own height, centred.
    template <class T> T* AddControl(int id, T* control, int x, int y, int width, int height) {
        place(id, control, x, y, width, height);
        return control;
    }
    // Drop-down lists: the template height is that of the open list.
    QComboBox* AddComboBox(int id, int x, int y, int width);
    QLineEdit* AddNumberEdit(int id, int x, int y, int width, int height);

private:
    void place(int id, QWidget* control, int x, int y, int width, int height);

    QString pageCaption;
    QSize templateUnits;
    CDialogUnits units;
    QHash<int, QWidget*> items;
    bool created = false;
};
