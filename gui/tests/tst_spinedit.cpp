// The spin box the window relies on for its settings: what may be typed,
// the value read from any text, and clamping when the focus leaves.

#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include "gui/spinedit.h"

namespace kelvox {

// Checks SpinEdit through key and mouse events as well as direct calls. init() builds a new window
// before each test and each data row, and a _data slot supplies the rows that the slot of the same
// name fetches, so no row inherits text or focus from the one before.
class TestSpinEdit : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void typing_data();
    void typing();
    void insertedTextWithOtherCharactersIsRefused();
    void stepping_data();
    void stepping();
    void arrowButtonsStepAndTakeTheFocus();
    void parsing_data();
    void parsing();

private:
    // The speed box of the window: 25 to 300, starting at 100, beside a
    // button that can take the focus from it.
    QWidget* window_ = nullptr;
    SpinEdit* box_ = nullptr;
    QPushButton* other_ = nullptr;
};

void TestSpinEdit::init() {
    window_ = new QWidget;
    auto* layout = new QVBoxLayout(window_);
    box_ = new SpinEdit(25, 300, 100);
    box_->setFixedSize(57, 21);
    other_ = new QPushButton(QStringLiteral("Play"));
    layout->addWidget(box_);
    layout->addWidget(other_);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    box_->setFocus();
    // Focus arrives through the event loop, so it is waited for. The typing rows depend on it, as
    // leaving the box is what clamps the number.
    QTRY_VERIFY(box_->hasFocus());
}

void TestSpinEdit::cleanup() {
    // Adding the box and the button to the layout made them children of window_, so this delete
    // frees them too.
    delete window_;
    window_ = nullptr;
}

void TestSpinEdit::typing_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");       // shown while the box has the focus
    QTest::addColumn<int>("value");          // read while the box has the focus
    QTest::addColumn<QString>("textafter");  // shown once the focus left
    QTest::addColumn<int>("valueafter");

    QTest::newRow("in range") << "250" << "250" << 250 << "250" << 250;
    QTest::newRow("below the minimum") << "20" << "20" << 20 << "25" << 25;
    QTest::newRow("above the maximum") << "4000" << "4000" << 4000 << "300" << 300;
    QTest::newRow("negative") << "-7" << "-7" << -7 << "25" << 25;
    // The number is in range, so leaving the box keeps the text as typed, sign included. The text
    // is rewritten when the value has to be clamped, as 20 becomes 25.
    QTest::newRow("plus sign") << "+30" << "+30" << 30 << "+30" << 30;
    QTest::newRow("leading zero") << "050" << "050" << 50 << "050" << 50;
    QTest::newRow("letters and spaces are refused") << "1a 2.5x" << "125" << 125 << "125" << 125;
    QTest::newRow("emptied") << "" << "" << 25 << "" << 25;
    QTest::newRow("a sign alone") << "-" << "-" << 25 << "-" << 25;
    QTest::newRow("two signs") << "+-50" << "+-50" << 25 << "+-50" << 25;
    QTest::newRow("sign after digits") << "50-" << "50-" << 25 << "50-" << 25;
    // This is no int, so it reads as the minimum 25 and is not clamped to 300; the text stays as
    // it is.
    QTest::newRow("beyond 32 bits") << "99999999999" << "99999999999" << 25 << "99999999999" << 25;
}

void TestSpinEdit::typing() {
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(QString, textafter);
    QFETCH(int, valueafter);

    // Removes the starting 100 first. In the row "emptied" nothing is typed afterwards, so this
    // deletion is the whole input.
    box_->selectAll();
    QTest::keyClick(box_, Qt::Key_Backspace);
    QTest::keyClicks(box_, typed);
    QCOMPARE(box_->text(), text);
    QCOMPARE(box_->value(), value);

    QTest::mouseClick(other_, Qt::LeftButton);
    QVERIFY(other_->hasFocus());
    QCOMPARE(box_->text(), textafter);
    QCOMPARE(box_->value(), valueafter);
}

void TestSpinEdit::insertedTextWithOtherCharactersIsRefused() {
    // What paste and input methods go through.
    box_->setText(QStringLiteral("10"));
    box_->end(false);
    // The insertion is refused as a whole. Dropping just the foreign characters would let the 0 in
    // and give 100.
    box_->insert(QStringLiteral("0 Hz"));
    QCOMPARE(box_->text(), QStringLiteral("10"));
    box_->insert(QStringLiteral("0"));
    QCOMPARE(box_->text(), QStringLiteral("100"));
}

void TestSpinEdit::stepping_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");

    QTest::newRow("up") << "100" << int(Qt::Key_Up) << "101";
    QTest::newRow("down") << "100" << int(Qt::Key_Down) << "99";
    QTest::newRow("up at the maximum") << "300" << int(Qt::Key_Up) << "300";
    QTest::newRow("down at the minimum") << "25" << int(Qt::Key_Down) << "25";
    // 3 + 1 = 4 is still below the range, so the result is 25. Clamping before the step would give
    // 26.
    QTest::newRow("up from below the range") << "3" << int(Qt::Key_Up) << "25";
    QTest::newRow("down from above the range") << "900" << int(Qt::Key_Down) << "300";
    QTest::newRow("up from empty reads the minimum") << "" << int(Qt::Key_Up) << "26";
}

void TestSpinEdit::stepping() {
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(QString, after);
    box_->setText(start);
    QTest::keyClick(box_, static_cast<Qt::Key>(key));
    QCOMPARE(box_->text(), after);
}

void TestSpinEdit::arrowButtonsStepAndTakeTheFocus() {
    other_->setFocus();
    QTRY_VERIFY(other_->hasFocus());
    QToolButton* up = box_->upButton();
    QToolButton* down = box_->downButton();
    // The arrows lie inside the box, at its right edge, up above down.
    QVERIFY(box_->rect().contains(up->geometry()));
    QVERIFY(box_->rect().contains(down->geometry()));
    // QRect::bottom() is the last row inside the rectangle, so a strict comparison means that the
    // two arrows share no row.
    QVERIFY(up->geometry().bottom() < down->geometry().top());

    QTest::mouseClick(up, Qt::LeftButton);
    QCOMPARE(box_->text(), QStringLiteral("101"));
    // The focus was on the other button; a click on an arrow gives it to the box itself, not to
    // the arrow.
    QVERIFY(box_->hasFocus());
    QTest::mouseClick(down, Qt::LeftButton);
    QTest::mouseClick(down, Qt::LeftButton);
    QCOMPARE(box_->text(), QStringLiteral("99"));
}

void TestSpinEdit::parsing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("integer");
    QTest::addColumn<int>("value");

    QTest::newRow("digits") << "800" << true << 800;
    QTest::newRow("minus") << "-12" << true << -12;
    QTest::newRow("plus") << "+12" << true << 12;
    QTest::newRow("largest int") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit in an int, and the minus sign would
    // be applied to it only afterwards.
    QTest::newRow("smallest int") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("too large") << "2147483648" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign only") << "+" << false << 0;
    QTest::newRow("two pluses") << "++1" << false << 0;
    QTest::newRow("plus minus") << "+-1" << false << 0;
    QTest::newRow("minus plus") << "-+1" << false << 0;
    QTest::newRow("inner sign") << "1-2" << false << 0;
    QTest::newRow("space") << " 12" << false << 0;
}

void TestSpinEdit::parsing() {
    QFETCH(QString, text);
    QFETCH(bool, integer);
    QFETCH(int, value);
    int v = 0;
    QCOMPARE(parseinteger(text, &v), integer);
    // The number is compared for accepted texts only; the 0 in the refused rows says nothing about
    // what v holds then.
    if (integer) QCOMPARE(v, value);
}

}  // namespace kelvox

QTEST_MAIN(kelvox::TestSpinEdit)
#include "tst_spinedit.moc"
