/*
 * Makes the arrows step through a list: setValues copies it and sets the range, and OnDeltaPos
 * replaces the proposed step with the distance to the neighbouring entry.
 */
#include "tvFixedValueSpinButtonCtrl.h"

#include <algorithm>

tvFixedValueSpinButtonCtrl::tvFixedValueSpinButtonCtrl(QWidget* parent) : CSpinButtonCtrl(parent) {}

void tvFixedValueSpinButtonCtrl::setValues(const int* values, int count) {
    list.assign(values, values + std::max(count, 0));
    if (list.empty())
        return;
    const auto [smallest, largest] = std::minmax_element(list.begin(), list.end());
    SetRange(*smallest, *largest);
}

bool tvFixedValueSpinButtonCtrl::OnDeltaPos(int position, int& delta) {
    // Finds the last entry not above position, which needs an ascending list. Between 96 and 128
    // at position 100, up gives 128 - 100 = 28 and down gives 96 - 100 = -4.
    const int count = int(list.size());
    int i = 0;
    for (int k = 0; k < count; ++k)
        if (list[k] <= position)
            i = k;
    if (delta > 0)
        ++i;
    else if (count > 0 && list[i] == position)
        --i;
    // Outside the list the control's own wrap-around takes the step.
    if (i >= 0 && i < count)
        delta = list[i] - position;
    return true;
}
