// Writes the text of the RTF file named on the command line to stdout, read by readRtf: the
// same job as "unrtf --text FILE", for timing both as whole processes.
#include "richtext/rtf_reader.h"

#include <QFile>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QTextDocument document;
    readRtf(document, file.readAll());
    const QByteArray text = document.toPlainText().toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}
