#pragma once

#include "kit/CSpinButtonCtrl.h"

#include <vector>

// An up-down control whose arrows step through a fixed list of values instead of counting
// by one. A position between two list values steps down to the lower one; past the ends
// the control wraps around its range.
class tvFixedValueSpinButtonCtrl : public CSpinButtonCtrl {
    Q_OBJECT
public:
    explicit tvFixedValueSpinButtonCtrl(QWidget* parent = nullptr);

    // Copies the list and sets the range to its smallest and largest value.
    void setValues(const int* values, int count);
    const std::vector<int>& values() const { return list; }
    // Both at once: the buddy edit and the list.
    template <size_t N> void Attach(QLineEdit* buddy, const int (&values)[N]) {
        SetBuddy(buddy);
        setValues(values, int(N));
    }

protected:
    bool OnDeltaPos(int position, int& delta) override;

private:
    std::vector<int> list;
};
