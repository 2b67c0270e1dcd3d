#include "kiosk/entry_display.h"

#include "kiosk/keypad_logic.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

#include <algorithm>

EntryDisplay::EntryDisplay(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    // Nothing to take back but digits, and no menu for a finger held on the screen.
    setUndoRedoEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void EntryDisplay::keyPressEvent(QKeyEvent *event)
{
    // Editing shortcuts; a paste comes back through insertFromMimeData.
    for (const auto key :
         {QKeySequence::Paste, QKeySequence::Copy, QKeySequence::Cut, QKeySequence::SelectAll}) {
        if (event->matches(key)) {
            QPlainTextEdit::keyPressEvent(event);
            return;
        }
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.front().isPrint()) {
        insertDigits(text);
        event->accept();
        return;
    }
    // A line break is no digit either.
    if (event->matches(QKeySequence::InsertParagraphSeparator)
        || event->matches(QKeySequence::InsertLineSeparator)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void EntryDisplay::inputMethodEvent(QInputMethodEvent *event)
{
    // Only committed text counts; nothing is shown half-composed.
    QInputMethodEvent digits;
    digits.setCommitString(EntryDigits(event->commitString(), room()));
    QPlainTextEdit::inputMethodEvent(&digits);
    event->accept();
}

void EntryDisplay::insertFromMimeData(const QMimeData *source)
{
    if (source && source->hasText())
        insertDigits(source->text());
}

void EntryDisplay::insertDigits(const QString &offered)
{
    const QString digits = EntryDigits(offered, room());
    if (digits.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    cursor.insertText(digits);
    setTextCursor(cursor);
}

qsizetype EntryDisplay::room() const
{
    const QTextCursor cursor = textCursor();
    const qsizetype kept = toPlainText().size() - (cursor.selectionEnd() - cursor.selectionStart());
    return std::max<qsizetype>(0, kMaxEntryLength - kept);
}
