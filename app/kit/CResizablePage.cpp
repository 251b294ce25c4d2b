#include "CResizablePage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <limits>

namespace {

// Labels and buttons whose text is set when the control is made.
bool fixedText(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return !label->wordWrap() && !label->text().isEmpty();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return !button->text().isEmpty();
    return false;
}

} // namespace

CResizablePage::CResizablePage(const QString& caption, int templateWidth, int templateHeight)
    : pageCaption(caption), templateUnits(templateWidth, templateHeight), units(font()) {}

void CResizablePage::Create() {
    if (created)
        return;
    created = true;
    BuildControls();
    OnInitDialog();
}

void CResizablePage::place(int id, QWidget* control, int x, int y, int width, int height) {
    control->setParent(this);
    QRect area = units.rect(x, y, width, height);
    const int wanted = control->minimumSizeHint().height();
    if (wanted > area.height())
        area.adjust(0, -(wanted - area.height()) / 2, 0, (wanted - area.height() + 1) / 2);
    // A text wider at this font than the template allowed for would be cut off: labels and
    // buttons grow to the right, into the gap the template leaves after them.
    if (fixedText(control) && control->sizeHint().width() > area.width())
        area.setWidth(control->sizeHint().width());
    control->setGeometry(area);
    if (id != -1) {
        control->setObjectName(QString::number(id));
        items.insert(id, control);
    }
}

QComboBox* CResizablePage::AddComboBox(int id, int x, int y, int width) {
    auto* combo = new QComboBox;
    place(id, combo, x, y, width, 0);
    // The closed list hangs from the template's top edge at its own height.
    const QRect area = units.rect(x, y, width, 0);
    combo->setGeometry(area.x(), area.y(), area.width(), combo->sizeHint().height());
    return combo;
}

QLineEdit* CResizablePage::AddNumberEdit(int id, int x, int y, int width, int height) {
    auto* edit = new QLineEdit;
    // Typing takes digits only; text set otherwise is read as it stands.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    place(id, edit, x, y, width, height);
    return edit;
}

unsigned CResizablePage::ReadUnsigned(const QString& text) {
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return 0;
    unsigned long long value = 0;
    for (const QChar c : digits) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c.unicode() - '0');
        if (value > std::numeric_limits<unsigned>::max())
            return 0;
    }
    return static_cast<unsigned>(value);
}

unsigned CResizablePage::GetDlgItemUInt(const QLineEdit* edit) {
    return ReadUnsigned(edit->text());
}

void CResizablePage::SetDlgItemInt(QLineEdit* edit, int value) {
    edit->setText(QString::number(value));
}

void CResizablePage::SelectItem(QComboBox* combo, int index) {
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}
