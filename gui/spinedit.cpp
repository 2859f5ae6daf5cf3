#include "gui/spinedit.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <algorithm>

#include "app/formflow.h"

namespace kelvox {

namespace {

// The arrows stand in a column at the right edge, as wide as a scroll bar
// arrow in a 21-pixel-high box.
constexpr int kButtonWidth = 15;

}  // namespace

bool parseinteger(const QString& text, int* value) { return kelvox::parseinteger(text.toStdString(), value); }

SpinEdit::SpinEdit(int minimum, int maximum, int value, QWidget* parent)
    : QLineEdit(parent), minimum_(minimum), maximum_(maximum) {
    // Typing, pasting and input methods alike bring in only digits and signs.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9+-]*")), this));
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setCursor(Qt::ArrowCursor);
        b->setIconSize(QSize(7, 7));
    }
    connect(up_, &QToolButton::clicked, this, [this] { arrowpressed(1); });
    connect(down_, &QToolButton::clicked, this, [this] { arrowpressed(-1); });
    setTextMargins(0, 0, kButtonWidth, 0);
    setValue(value);
}

int SpinEdit::value() const {
    int v = 0;
    return parseinteger(text(), &v) ? v : minimum_;
}

void SpinEdit::setValue(int v) { setText(QString::number(std::clamp(v, minimum_, maximum_))); }

void SpinEdit::stepBy(int steps) {
    // Widened so that stepping from the ends of int cannot overflow.
    const long long next = static_cast<long long>(value()) + steps;
    setValue(static_cast<int>(std::clamp<long long>(next, minimum_, maximum_)));
}

void SpinEdit::arrowpressed(int steps) {
    // The arrows belong to the box: using them puts the focus in it.
    setFocus(Qt::MouseFocusReason);
    stepBy(steps);
}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        stepBy(event->key() == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
    // A context menu of the box itself is not leaving it.
    if (clamponleave_ && event->reason() != Qt::PopupFocusReason) {
        int v = 0;
        if (parseinteger(text(), &v) && (v < minimum_ || v > maximum_)) setValue(v);
    }
    QLineEdit::focusOutEvent(event);
}

void SpinEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    placebuttons();
}

void SpinEdit::placebuttons() {
    const QRect r = rect();
    const int top = r.height() / 2;
    up_->setGeometry(r.width() - kButtonWidth - 1, 1, kButtonWidth, top - 1);
    down_->setGeometry(r.width() - kButtonWidth - 1, top, kButtonWidth, r.height() - top - 1);
}

}  // namespace kelvox
