/*
 * Reads and rewrites a QTextDocument at character positions while keeping formats.
 * characterFormatAt is the shared lookup that selectionLook, replaceSelectionKeepingLook and
 * characterLookFromEnd rely on. ReplaceTemplateField repeatedly finds the placeholder with
 * findText, replaces it through replaceSelectionKeepingLook and searches on past each inserted
 * value.
 */
#include "richtext/rich_text_operations.h"

#include "richtext/text_cleaning.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

QTextCharFormat characterFormatAt(const QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    if (!block.isValid())
        return document.begin().charFormat();
    // A block's last position is its paragraph mark: for a block at 0 of length 4 ("abc" plus
    // mark), position 3 takes the next block's format, or this block's own when it is the last.
    if (position >= block.position() + block.length() - 1) {
        const QTextBlock next = block.next();
        return next.isValid() ? next.charFormat() : block.charFormat();
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.contains(position))
            return fragment.charFormat();
    }
    return block.charFormat();
}

QTextCursor findText(const QTextDocument &document, const QString &text, int from)
{
    // An empty text gives a null cursor without searching, which ends the loop in
    // ReplaceTemplateField at once.
    if (text.isEmpty())
        return QTextCursor();
    return document.find(text, from);
}

SelectionLook selectionLook(const QTextCursor &selection)
{
    const QTextDocument &document = *selection.document();
    const int start = selection.selectionStart();
    SelectionLook look;
    look.character = characterLook(document, characterFormatAt(document, start));
    look.alignment = document.findBlock(start).blockFormat().alignment();
    return look;
}

void replaceSelectionKeepingLook(QTextCursor &selection, const QString &value)
{
    QTextDocument &document = *selection.document();
    const int start = selection.selectionStart();
    // Format and alignment are read before the edit, because the insertion removes the selected
    // text they come from.
    const QTextCharFormat format = characterFormatAt(document, start);
    const Qt::Alignment alignment = document.findBlock(start).blockFormat().alignment();
    QString text = cleanPlainText(value);
    if (text.isEmpty())
        text = QStringLiteral(" ");

    selection.beginEditBlock();
    selection.insertText(text, format);
    const int end = start + int(text.size());
    QTextCursor inserted(&document);
    inserted.setPosition(start);
    inserted.setPosition(end, QTextCursor::KeepAnchor);
    QTextBlockFormat paragraph;
    paragraph.setAlignment(alignment);
    inserted.mergeBlockFormat(paragraph);
    selection.endEditBlock();
    selection = inserted;
}

int ReplaceTemplateField(QTextDocument &document, const QString &placeholder, const QString &value)
{
    int replaced = 0;
    int from = 0;
    for (QTextCursor match = findText(document, placeholder, from); !match.isNull();
         match = findText(document, placeholder, from)) {
        replaceSelectionKeepingLook(match, value);
        // Resuming past the inserted value keeps a value that contains the placeholder from being
        // found again: "{x}" replaced by "a{x}" at 10 resumes at 14.
        from = match.selectionEnd();
        ++replaced;
    }
    document.setModified(false);
    return replaced;
}

CharacterLook characterLookFromEnd(const QTextDocument &document, int n)
{
    // characterCount() includes the final paragraph mark, which does not count.
    const int last = document.characterCount() - 2;
    if (last < 0)
        return characterLook(document, document.begin().charFormat());
    // For "ABC", characterCount is 4 and last is 2. So n = 1 gives 2 (C), n = 3 gives 0 (A), n =
    // 10 is clamped to 0, and n of 0 or less counts as 1.
    const int position = std::clamp(last - (std::max(n, 1) - 1), 0, last);
    return characterLook(document, characterFormatAt(document, position));
}
