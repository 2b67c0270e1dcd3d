/*
 * Gives the rich-text tests their fixture files and a readable way to compare documents. Each
 * character's font, colour, background and vertical alignment, and each paragraph's alignment and
 * page break, become a string. compareDocuments checks those strings with QCOMPARE, so a failure
 * shows the first position that differs.
 */
#pragma once

#include "richtext/rich_text_look.h"
#include "richtext/rich_text_operations.h"

#include <QFile>
#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

// Helpers shared by the rich-text tests.
namespace RichTextTest {

inline QString fixturePath(const QString &name)
{
    return QStringLiteral(NUVO_TEST_DATA_DIR "/rtf/") + name;
}

inline QByteArray fixture(const QString &name)
{
    QFile file(fixturePath(name));
    // A missing fixture ends the whole test run through qFatal, not just the current case.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// A look as one readable line, so that a failing comparison shows what differs.
inline QString describe(const CharacterLook &look)
{
    QStringList parts{look.font.family(), QString::number(look.font.pointSizeF()) + u"pt"};
    if (look.font.bold())
        parts << QStringLiteral("bold");
    if (look.font.italic())
        parts << QStringLiteral("italic");
    if (look.font.underline())
        parts << QStringLiteral("underline");
    if (look.font.strikeOut())
        parts << QStringLiteral("strike");
    // An invalid colour is shown as "auto" rather than as a name.
    parts << (look.color.isValid() ? look.color.name() : QStringLiteral("auto"));
    return parts.join(u' ');
}

// Everything the RTF subset carries about the character at a position.
inline QString describeCharacter(const QTextDocument &document, int position)
{
    const QTextCharFormat format = characterFormatAt(document, position);
    QString text = describe(characterLook(document, format));
    if (format.background().style() != Qt::NoBrush)
        text += u" on " + format.background().color().name();
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        text += u" super";
    if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
        text += u" sub";
    return text;
}

inline QString describeParagraph(const QTextBlock &block)
{
    const QTextBlockFormat format = block.blockFormat();
    // The horizontal alignment flags in hexadecimal: Qt::AlignHCenter (0x4) prints "4", and
    // AlignJustify (0x8) prints "8".
    QString text = QString::number(int(format.alignment() & Qt::AlignHorizontal_Mask), 16);
    if (format.pageBreakPolicy().testFlag(QTextFormat::PageBreak_AlwaysBefore))
        text += u" new page";
    return text;
}

// Same text, and every character and paragraph the same to the RTF subset.
inline void compareDocuments(const QTextDocument &actual, const QTextDocument &expected)
{
    QCOMPARE(actual.toRawText(), expected.toRawText());
    // characterCount includes the document's final paragraph separator, which is skipped; a
    // one-letter document checks position 0 only.
    for (int position = 0; position < expected.characterCount() - 1; ++position) {
        QCOMPARE(describeCharacter(actual, position), describeCharacter(expected, position));
    }
    // QCOMPARE returns from this helper at the first difference, so a caller that must stop too
    // has to check QTest::currentTestFailed afterwards.
    for (QTextBlock a = actual.begin(), e = expected.begin(); e.isValid();
         a = a.next(), e = e.next()) {
        QCOMPARE(describeParagraph(a), describeParagraph(e));
    }
}

} // namespace RichTextTest
