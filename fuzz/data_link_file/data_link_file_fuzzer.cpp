// Feeds arbitrary bytes as a data link file (any of the encodings it may come in) and checks
// what the connection set-up relies on: the reader returns a value the private-profile reader
// could give, the data link editor keeps what it does not show, and a file it writes reads back.
#include "common/fuzz_support.h"

#include "database/connection_string.h"
#include "database/data_link_file.h"

namespace {

QString describe(const DataLinkFields &fields)
{
    return QStringList{fields.provider,
                       fields.dataSource,
                       fields.initialCatalog,
                       fields.userId,
                       fields.password,
                       fields.otherProperties}
            .join(QLatin1Char('|'));
}

// The editor opened and closed again without a change gives the same connection.
void checkEditorKeepsFields(const QString &initString)
{
    const DataLinkFields read = ParseDataLinkFields(initString);
    const QString composed = ComposeDataLinkFields(read);
    const DataLinkFields again = ParseDataLinkFields(composed);
    DataLinkFields expected = read;
    expected.provider = read.provider.trimmed();
    Fuzz::check(describe(again) == describe(expected),
                "the editor changed the connection",
                describe(expected),
                describe(again));
}

void dataLinkFileTarget(QByteArrayView input)
{
    const QByteArray bytes = input.toByteArray();
    const QString text = DecodeIniText(bytes);
    Fuzz::check(!text.contains(QChar(0)), "decoded text holds a zero");

    const QString path = Fuzz::scratchFile(QStringLiteral("link.udl"));
    Fuzz::check(Fuzz::writeFile(path, bytes), "cannot write the scratch file");
    const QString provider = ReadDataLinkProvider(path);
    Fuzz::check(provider.size() <= 254 && !provider.contains(QLatin1Char('\n')),
                "a value the private-profile reader cannot give",
                QString(),
                provider);

    checkEditorKeepsFields(provider);
    checkEditorKeepsFields(text);
    ConnectionStringForDisplay(text);
    const ConnectionProperties properties = ParseConnectionString(text);
    for (const auto &property : properties)
        Fuzz::check(!property.first.isEmpty(), "a property without a name");

    // What the editor writes reads back, unless the value is itself in quotes (which the
    // reader takes off) or longer than the reader gives.
    const QString written = provider.trimmed();
    const bool quoted
            = written.size() >= 2
              && (written.front() == QLatin1Char('"') || written.front() == QLatin1Char('\''))
              && written.back() == written.front();
    if (!quoted) {
        const QString copy = Fuzz::scratchFile(QStringLiteral("written.udl"));
        Fuzz::check(WriteDataLinkFile(copy, written), "cannot write a data link file");
        const QString readBack = ReadDataLinkProvider(copy);
        Fuzz::check(readBack == written, "written and read back differs", written, readBack);
    }
}

} // namespace

NUVO_FUZZ_TARGET("data_link_file", dataLinkFileTarget)
