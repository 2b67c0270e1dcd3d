/*
 * Checks that the personal-number field EntryDisplay keeps only ASCII digits, at most twelve,
 * whichever way text arrives: typed keys, clipboard paste, drag and drop, or input-method commits.
 * offer() delivers a string one way into a field built by entryShowing(). The test then compares
 * both the resulting text and the rendered picture with a fresh field that shows only the expected
 * digits.
 */
#include "kiosk/entry_display.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>

// Every way into the entry display keeps it to twelve digits; checked on what it draws.
class TestEntryDisplay : public QObject
{
    Q_OBJECT

public:
    // Public, so Q_DECLARE_METATYPE outside the class can name it for the QTest column.
    enum class Way { Keys, Paste, Drop, InputMethod };

private slots:
    void everyWayInKeepsTwelveDigits_data();
    void everyWayInKeepsTwelveDigits();
    void pasteReplacesTheSelection();
};

Q_DECLARE_METATYPE(TestEntryDisplay::Way)

namespace {

// The entry as the window sizes it, with text put there directly.
std::unique_ptr<EntryDisplay> entryShowing(const QString &text)
{
    auto entry = std::make_unique<EntryDisplay>();
    entry->resize(480, 60);
    entry->setPlainText(text);
    // With the cursor at the end, offered text is added after the digits already there.
    entry->moveCursor(QTextCursor::End);
    return entry;
}

void offer(EntryDisplay &entry, TestEntryDisplay::Way way, const QString &offered)
{
    switch (way) {
    case TestEntryDisplay::Way::Keys:
        QTest::keyClicks(&entry, offered);
        // Return ends the typing; the expected text shows that Enter adds no line.
        QTest::keyClick(&entry, Qt::Key_Return);
        break;
    case TestEntryDisplay::Way::Paste:
        QGuiApplication::clipboard()->setText(offered);
        // Ctrl+V pastes what was just put on the application clipboard.
        QTest::keyClick(&entry, Qt::Key_V, Qt::ControlModifier);
        break;
    case TestEntryDisplay::Way::Drop: {
        QMimeData data;
        data.setText(offered);
        // Drag events go to the viewport, which is where a scroll-area text widget receives them.
        QWidget *viewport = entry.viewport();
        const QPoint at = viewport->rect().center();
        // Sends the three events of a real drag, in order, at the centre of the viewport.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &drop);
        break;
    }
    case TestEntryDisplay::Way::InputMethod: {
        // A composing event with the text comes first, then a commit, as an input method does; the
        // composing text must not remain on screen.
        QInputMethodEvent composing(offered, {});
        QCoreApplication::sendEvent(&entry, &composing);
        QInputMethodEvent committed;
        committed.setCommitString(offered);
        QCoreApplication::sendEvent(&entry, &committed);
        break;
    }
    }
}

} // namespace

void TestEntryDisplay::everyWayInKeepsTwelveDigits_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("expected");
    // Twelve digits, the most the field holds.
    const QString twelve = QStringLiteral("198504121234");
    // Letters and signs are dropped, and the digits beyond twelve (5678) are ignored.
    QTest::addRow("keys: letters and signs among the digits, then Enter")
            << Way::Keys << QString() << QStringLiteral("19a8-5 04%12_1234 5678") << twelve;
    // Eleven digits plus the offered 45 leave room only for the 4.
    QTest::addRow("keys: a thirteenth digit")
            << Way::Keys << QStringLiteral("19850412123") << QStringLiteral("45") << twelve;
    QTest::addRow("paste: a number written with a dash")
            << Way::Paste << QString() << QStringLiteral("19850412 - 1234") << twelve;
    QTest::addRow("paste: into what was keyed")
            << Way::Paste << QStringLiteral("1985") << QStringLiteral("0412123499") << twelve;
    QTest::addRow("paste: no digits") << Way::Paste << QStringLiteral("1985")
                                      << QStringLiteral("%_abc") << QStringLiteral("1985");
    // 10 MB of digits checks that the limit holds for huge clipboard text; only the first twelve
    // digits count.
    QTest::addRow("paste: 10 MB of digits")
            << Way::Paste << QString() << QString(10 * 1024 * 1024, u'7')
            << QStringLiteral("777777777777");
    // Digits after ten million letters are still found.
    QTest::addRow("paste: 10 MB of letters, then digits")
            << Way::Paste << QString() << QString(10 * 1024 * 1024, u'x') + twelve << twelve;
    QTest::addRow("drop: a date of birth in a sentence")
            << Way::Drop << QString() << QStringLiteral("född 850412, tack") << "850412";
    QTest::addRow("input method: digits and letters")
            << Way::InputMethod << QString() << QStringLiteral("85ab04-12") << "850412";
    // Full-width digits are rejected, so only ASCII 0–9 count.
    QTest::addRow("input method: full-width digits are no keypad digits")
            << Way::InputMethod << QStringLiteral("85") << QStringLiteral("０４１２")
            << QStringLiteral("85");
}

void TestEntryDisplay::everyWayInKeepsTwelveDigits()
{
    QFETCH(Way, way);
    QFETCH(QString, before);
    QFETCH(QString, offered);
    QFETCH(QString, expected);
    const auto entry = entryShowing(before);
    offer(*entry, way, offered);
    QCOMPARE(entry->toPlainText(), expected);
    // The patient sees the digits and nothing else (the blinking cursor aside).
    const auto drawn = [](EntryDisplay &display) {
        // A cursor width of 0 hides the blinking cursor, so the two images can match pixel for
        // pixel.
        display.setCursorWidth(0);
        return display.grab().toImage();
    };
    // Comparing the pictures catches anything drawn that toPlainText() would not show, such as
    // composing text left behind.
    QCOMPARE(drawn(*entry), drawn(*entryShowing(expected)));
}

void TestEntryDisplay::pasteReplacesTheSelection()
{
    const auto entry = entryShowing(QStringLiteral("198504121234"));
    // With everything selected, the paste replaces the twelve digits instead of being cut off at
    // the limit.
    entry->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("tel 070-123 45 67 89"));
    QTest::keyClick(entry.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(entry->toPlainText(), QStringLiteral("070123456789"));
}

QTEST_MAIN(TestEntryDisplay)
#include "test_entry_display.moc"
