// Import of a 1 MB rich-edit RTF document into a QTextDocument by our reader, against Qt's own
// setHtml of the same content (the HTML Qt writes for the imported document), side by side.
#include "common/bench_util.h"
#include "controls/rtf_reader.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdio>

namespace {

// Paragraphs as the administration program's rich-edit control writes them: font, size,
// colour and style changes, Swedish letters as \'hh, other characters as \uN.
QByteArray richEditDocument(qsizetype minimumSize)
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1053{\\fonttbl"
                     "{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil\\fcharset0 Comic Sans MS;}"
                     "{\\f2\\froman\\fprq2\\fcharset0 Times New Roman;}}\r\n"
                     "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue0;"
                     "\\red0\\green0\\blue255;}\r\n"
                     "{\\*\\generator Riched20 10.0.19041;}\\viewkind4\\uc1 \r\n";
    const char *alignments[] = {"\\ql", "\\qc", "\\qr", "\\qj"};
    for (int paragraph = 0; rtf.size() < minimumSize; ++paragraph) {
        rtf += "\\pard";
        rtf += alignments[paragraph % 4];
        rtf += "\\cf1\\b\\f1\\fs28 Rubrik " + QByteArray::number(paragraph)
               + "\\cf0\\b0\\f0\\fs20\\par\r\n\\pard";
        rtf += alignments[(paragraph + 1) % 4];
        rtf += " V\\'e4lkommen till kliniken! Din v\\'e5rdgivare \\b tar emot\\b0  dig "
               "strax. \\i Tyv\\'e4rr\\i0  \\'e4r det \\cf2 n\\'e5gra minuters\\cf0  "
               "f\\'f6rsening idag. Avgift 200 \\u8364?, \\ul betala i kassan\\ulnone . "
               "\\f2\\fs24 \\'c5terbes\\'f6k bokas i receptionen\\f0\\fs20 , "
               "\\cf3\\strike gammal text\\strike0\\cf0  ny text.\\line "
               "Tack f\\'f6r att du v\\'e4ntar!\\par\r\n";
    }
    rtf += "}\r\n";
    return rtf;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    const QByteArray rtf = richEditDocument(1024 * 1024);
    QTextDocument imported;
    readRtf(imported, rtf);
    const QString html = imported.toHtml();

    constexpr int runs = 7;
    const double ours = medianMilliseconds(runs, [&] {
        QTextDocument document;
        readRtf(document, rtf);
    });
    const double qt = medianMilliseconds(runs, [&] {
        QTextDocument document;
        document.setHtml(html);
    });

    std::printf("RTF import, %lld bytes of RTF (%lld characters of text, %lld bytes of HTML), "
                "median of %d runs\n",
                static_cast<long long>(rtf.size()),
                static_cast<long long>(imported.characterCount()),
                static_cast<long long>(html.toUtf8().size()),
                runs);
    printRatio("readRtf against Qt's setHtml", ours, qt, "ms", "at most 1.0x");
    return 0;
}
