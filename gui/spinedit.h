#pragma once
// An integer box with up and down arrows whose text the user owns.
//
// Unlike QSpinBox it never rewrites what was typed until the box loses the
// focus, and an emptied box stays empty: the value read is the integer in the
// text, or the minimum when the text holds no integer. Losing the focus
// clamps an integer outside the range into it, so anything that takes the
// focus first (a button press) sees a value inside the range; a box whose
// text is checked as typed (setclamponleave(false)) keeps it instead.

#include <QLineEdit>

class QToolButton;

namespace kelvox {

class SpinEdit : public QLineEdit {
    Q_OBJECT
public:
    SpinEdit(int minimum, int maximum, int value, QWidget* parent = nullptr);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }

    // The integer in the text (an optional sign, then digits, within the
    // 32-bit range), or the minimum when there is none.
    int value() const;
    // Shows `v` clamped into the range.
    void setValue(int v);
    // One arrow press per step: from the value read, clamped into the range.
    void stepBy(int steps);
    void setclamponleave(bool on) { clamponleave_ = on; }

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrowpressed(int steps);
    void placebuttons();
    int minimum_, maximum_;
    bool clamponleave_ = true;
    QToolButton* up_;
    QToolButton* down_;
};

// The integer that `text` holds: an optional '+' or '-' and at least one
// digit, nothing else, within the range of int. False when there is none.
bool parseinteger(const QString& text, int* value);

}  // namespace kelvox
