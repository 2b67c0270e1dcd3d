// Feeds arbitrary bytes to the RTF reader and checks what the kiosk relies on: the reader
// returns, the document can be laid out and searched, and writing it and reading it back
// gives the same text and formats.
#include "richtext/rich_text_operations.h"
#include "richtext/rtf_reader.h"
#include "richtext/rtf_writer.h"
#include "support/rich_text_test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString signature(const QTextDocument &document)
{
    QString text = document.toRawText();
    for (int position = 0; position < document.characterCount() - 1; ++position)
        text += u'|' + RichTextTest::describeCharacter(document, position);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        text += u'#' + RichTextTest::describeParagraph(block);
    return text;
}

void fail(const char *what, const QString &expected, const QString &actual)
{
    std::fprintf(stderr,
                 "%s\nexpected: %s\nactual:   %s\n",
                 what,
                 qPrintable(expected),
                 qPrintable(actual));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char *args[] = {(*argv)[0], nullptr};
    static QGuiApplication application(argc, args);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(data, qsizetype(size));

    QTextDocument document;
    readRtf(document, input);
    document.documentLayout()->documentSize();

    const QByteArray written = writeRtf(document);
    QTextDocument again;
    readRtf(again, written);
    const QString before = signature(document);
    const QString after = signature(again);
    if (before != after)
        fail("written and read back differs", before, after);

    for (int n = 1; n <= 8; ++n)
        characterLookFromEnd(document, n);
    ReplaceTemplateField(document, QStringLiteral("%a%"), QStringLiteral("x%A%"));
    if (!findText(document, QStringLiteral("%a%")).isNull()
        && findText(document, QStringLiteral("x%a%")).isNull()) {
        fail("placeholder left", QString(), document.toRawText());
    }

    // The same input as text a database driver decoded.
    QTextDocument decoded;
    readRtf(decoded, QStringView(QString::fromLatin1(input)));
    decoded.documentLayout()->documentSize();
    return 0;
}
