/*
 * Checks, through Qt Test data-driven slots, the helpers behind a self-update: reading and
 * building tagged reply values, sorting error replies into meanings, building and parsing
 * recipient lists, finding version and program markers inside a program file, packing a time into
 * DOS date-time form, the restart script run by /bin/sh, reading key text, and checking a
 * signature fed in pieces. Each _data slot fills a table of rows, and its partner slot fetches the
 * columns by name with QFETCH, so names and types must match in both. Tests that touch files write
 * them inside a QTemporaryDir, which is removed when it goes out of scope.
 */
#include "core/program_version.h"
#include "messaging/vx_message.h"
#include "update/update_protocol.h"
#include "update/update_signature.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace UpdateProtocol;

// The update protocol's texts, the version of a program file, and the script that restarts a
// program after a self-update, run by a real shell.
class TestUpdateProtocol : public QObject
{
    Q_OBJECT

private slots:
    void replyValue_data();
    void replyValue();
    void newVersionReplyNamesTheFile_data();
    void newVersionReplyNamesTheFile();
    void errorMeaning_data();
    void errorMeaning();
    void recipientList_data();
    void recipientList();
    void fileVersion_data();
    void fileVersion();
    void fileWithoutMarkerUsesItsTime();
    void programNameMarker();
    void dosDateTime();
    void restartScriptRunsNothingFromArguments();
    void updateKeyText_data();
    void updateKeyText();
    void signatureOfAFileInPieces();
};

void TestUpdateProtocol::replyValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("found");
    QTest::addRow("version") << "¤RETNEWVERSION:4.51.0:RETNEWVERSION¤"
                             << "RETNEWVERSION"
                             << "4.51.0" << true;
    QTest::addRow("spaces trimmed") << "¤RETSERVERVERSION: 4.50.0 :RETSERVERVERSION¤"
                                    << "RETSERVERVERSION"
                                    << "4.50.0" << true;
    // The row's text is what Unwrap returns for the enveloped reply, so this row checks that
    // stripping the #DATASTART#/#DATAEND# envelope and line ending leaves the tagged value
    // readable.
    QTest::addRow("wrapped") << Unwrap(
            QStringLiteral("#DATASTART#¤RETNEWVERSION:1.2:RETNEWVERSION¤#DATAEND#\r\n"))
                             << "RETNEWVERSION"
                             << "1.2" << true;
    // An absent tag or a missing closing tag must give no value at all, not a partial one.
    QTest::addRow("other tag") << "¤RETNEWVERSION:4.51.0:RETNEWVERSION¤"
                               << "RETSERVERVERSION"
                               << "" << false;
    QTest::addRow("no end tag") << "¤RETNEWVERSION:4.51.0"
                                << "RETNEWVERSION"
                                << "" << false;
}

void TestUpdateProtocol::replyValue()
{
    QFETCH(QString, text);
    QFETCH(QString, tag);
    QFETCH(QString, value);
    QFETCH(bool, found);
    const auto reply = ReplyValue(text, tag);
    QCOMPARE(reply.has_value(), found);
    // value_or(QString()) turns a missing value into an empty string, so rows that expect nothing
    // compare against their empty value column.
    QCOMPARE(reply.value_or(QString()), value);
    // Round trip: a reply built with Reply must read back to the same value; done only for found
    // rows, since the others have no value to rebuild.
    if (found)
        QCOMPARE(ReplyValue(Reply(tag, value), tag).value_or(QString()), value);
}

void TestUpdateProtocol::errorMeaning_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("meaning");
    QTest::addRow("209") << "ERROR: 209 fetching"
                         << "209 fetching" << int(ErrorMeaning::ServerFetching);
    // The code may follow a hyphen instead of a space; the expected text "210" shows the hyphen is
    // dropped along with the prefix.
    QTest::addRow("210") << "ERROR:-210"
                         << "210" << int(ErrorMeaning::ServerFetching);
    QTest::addRow("212") << "ERROR: 212 ready"
                         << "212 ready" << int(ErrorMeaning::ServerHasIt);
    QTest::addRow("213") << "ERROR: 213"
                         << "213" << int(ErrorMeaning::GiveUp);
    QTest::addRow("other") << "ERROR: Disk full"
                           << "Disk full" << int(ErrorMeaning::ShowAndGiveUp);
}

void TestUpdateProtocol::errorMeaning()
{
    QFETCH(QString, reply);
    QFETCH(QString, text);
    QFETCH(int, meaning);
    QVERIFY(IsErrorReply(reply));
    QCOMPARE(ErrorText(reply), text);
    // ClassifyError works on the text ErrorText returns, not the raw reply; the enums are compared
    // as int so QCOMPARE can print them.
    QCOMPARE(int(ClassifyError(ErrorText(reply))), meaning);
}

void TestUpdateProtocol::newVersionReplyNamesTheFile_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("named");
    // A full-length hash of 64 characters; the rows with a three-character hash or a non-numeric
    // length must yield no offered file.
    const QString hash(64, QLatin1Char('b'));
    QTest::addRow("an older server: the version alone")
            << "¤RETNEWVERSION:4.51.0:RETNEWVERSION¤" << false;
    QTest::addRow("length and hash") << QStringLiteral("¤RETNEWVERSION:4.51.0:1048576:") + hash
                                                + QStringLiteral(":RETNEWVERSION¤")
                                     << true;
    QTest::addRow("a hash too short") << "¤RETNEWVERSION:4.51.0:12:abc:RETNEWVERSION¤" << false;
    QTest::addRow("a length that is no number")
            << QStringLiteral("¤RETNEWVERSION:4.51.0:x:") + hash + QStringLiteral(":RETNEWVERSION¤")
            << false;
}

// The length and hash after the version: read by this client, invisible to one that reads only
// the reply's value.
void TestUpdateProtocol::newVersionReplyNamesTheFile()
{
    QFETCH(QString, reply);
    QFETCH(bool, named);
    QCOMPARE(UpdateProtocol::ReplyValue(reply, QStringLiteral("RETNEWVERSION")),
             std::optional<QString>(QStringLiteral("4.51.0")));
    QCOMPARE(UpdateProtocol::OfferedFile(reply).has_value(), named);
    if (!named)
        return;
    const FileIdentity file = *UpdateProtocol::OfferedFile(reply);
    // Rebuilding from the parsed identity must reproduce the reply text exactly, and without an
    // identity NewVersionReply gives the version-only form.
    QCOMPARE(UpdateProtocol::NewVersionReply(QStringLiteral("4.51.0"), file), reply);
    QCOMPARE(UpdateProtocol::NewVersionReply(QStringLiteral("4.51.0")),
             QStringLiteral("¤RETNEWVERSION:4.51.0:RETNEWVERSION¤"));
}

void TestUpdateProtocol::recipientList_data()
{
    QTest::addColumn<QList<int>>("programs");
    QTest::addColumn<QString>("list");
    // The list comes out sorted and wrapped in commas, so {21, 16} gives ",16,21,"; an empty list
    // is a lone comma, and 25 and -1 are dropped while 0 stays.
    QTest::addRow("16 and 21") << QList<int>{21, 16} << ",16,21,";
    QTest::addRow("none") << QList<int>{} << ",";
    QTest::addRow("out of range left out") << QList<int>{25, -1, 0} << ",0,";
}

void TestUpdateProtocol::recipientList()
{
    QFETCH(QList<int>, programs);
    QFETCH(QString, list);
    QCOMPARE(VXMessage::RecipientList(programs), list);
    // Parsing the list and building it again must give back the same text.
    QCOMPARE(VXMessage::RecipientList(VXMessage::ParseRecipientList(list)), list);
}

void TestUpdateProtocol::fileVersion_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<qsizetype>("at");
    QTest::addColumn<QString>("text");
    // Each row's bytes are written at offset "at" inside a file of just over 1 MiB.
    QTest::addRow("marker") << QByteArray("VXVERSION=4.50.0") << qsizetype(100) << "4.50.0";
    // The scan reads the file in pieces of 1 MiB; the marker may lie across two.
    QTest::addRow("across the piece boundary")
            << QByteArray("VXVERSION=4.51.7") << qsizetype((1 << 20) - 12) << "4.51.7";
    // At 2^20 − 12 the 10-byte needle ends 2 bytes before the boundary, so "4.51.7" starts in the
    // first piece and ends in the second; at 2^20 − 13 the split falls one character later.
    QTest::addRow("digits across the boundary")
            << QByteArray("VXVERSION=4.51.7") << qsizetype((1 << 20) - 13) << "4.51.7";
    // The first needle is followed at once by a zero byte and holds no version, so the scan must
    // move on to the second; the explicit length 31 keeps the embedded zero.
    QTest::addRow("needle without a version first")
            << QByteArray("VXVERSION=\0 ... VXVERSION=5.0.1", 31) << qsizetype(10) << "5.0.1";
}

void TestUpdateProtocol::fileVersion()
{
    QFETCH(QByteArray, contents);
    QFETCH(qsizetype, at);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("program"));
    // Filler of 'z' holds no marker, and its size is large enough that the boundary rows fit.
    QByteArray bytes((1 << 20) + 4096, 'z');
    bytes.replace(at, contents.size(), contents);
    // A zero byte right after the row's bytes ends the version text, so the following 'z' filler
    // is not read as part of it.
    bytes[at + contents.size()] = '\0';
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QCOMPARE(FileVersionText(path), text);
    // The number read from the file must equal the one computed from the same version text.
    QCOMPARE(FileVersionNumber(path), VersionTextNumber(text));
    QCOMPARE(FileVersionReplyText(path), text);
}

// What a file is, whatever it is called: the build's program marker.
void TestUpdateProtocol::programNameMarker()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("served-as-anything"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first VXPROGRAM= has an empty value, so the reader must skip it and take the second;
    // sizeof − 1 drops only the literal's own terminating zero.
    const char bytes[] = "x VXPROGRAM=\0 y VXPROGRAM=zentra-nuvo\0 VXVERSION=4.51.0\0";
    file.write(bytes, sizeof bytes - 1);
    file.close();
    QCOMPARE(FileProgramName(path), QStringLiteral("zentra-nuvo"));
    QCOMPARE(FileVersionText(path), QStringLiteral("4.51.0"));
}

void TestUpdateProtocol::fileWithoutMarkerUsesItsTime()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plain"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("no marker here");
    // Flushing before setting the time keeps a later write of buffered data from changing the
    // modification time again.
    file.flush();
    const QDateTime when(QDate(2024, 3, 5), QTime(9, 30, 20));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(FileVersionNumber(path), qint64(DosDateTime(when)));
    // A missing file yields 1, not 0.
    QCOMPARE(FileVersionNumber(dir.filePath(QStringLiteral("missing"))), qint64(1));
}

void TestUpdateProtocol::dosDateTime()
{
    // 2024-03-05 09:30:20: date (44 << 9 | 3 << 5 | 5), time (9 << 11 | 30 << 5 | 10).
    QCOMPARE(DosDateTime(QDateTime(QDate(2024, 3, 5), QTime(9, 30, 20))),
             (quint32(0x5865) << 16) | 0x4BCA);
    // A time before 1980 cannot be held in DOS date-time form, and the test expects 0 for it.
    QCOMPARE(DosDateTime(QDateTime(QDate(1979, 12, 31), QTime(23, 0))), 0u);
}

// The arguments come back exactly as given, and nothing in them is run.
void TestUpdateProtocol::restartScriptRunsNothingFromArguments()
{
    QTemporaryDir dir;
    const QString suite = dir.filePath(QStringLiteral("suite folder/"));
    // A space, a quote and $HOME in the folder names test the script's quoting of paths.
    const QString install = dir.filePath(QStringLiteral("it's $HOME/"));
    QVERIFY(QDir().mkpath(suite));
    QVERIFY(QDir().mkpath(install));
    const QString out = dir.filePath(QStringLiteral("arguments"));
    QFile program(suite + QStringLiteral("new_kiosk"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    // The new program prints its working directory and then each argument, each ended by a NUL
    // byte, to the file named in NUVO_ARGS_OUT, so arguments with newlines or quotes come back
    // unaltered.
    program.write("#!/bin/sh\nprintf '%s\\0' \"$PWD\" \"$@\" > \"$NUVO_ARGS_OUT\"\n");
    program.close();
    QFile old(suite + QStringLiteral("kiosk"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    const QString marker = dir.filePath(QStringLiteral("ran"));
    // Each argument tries a different shell expansion: $( ) and backtick substitution, a newline,
    // quotes with a variable and a ;-joined command, and an empty string; any that ran would
    // create the marker file.
    const QStringList arguments = {QStringLiteral("it's"),
                                   QStringLiteral("$(touch ") + marker + QLatin1Char(')'),
                                   QStringLiteral("`touch ") + marker + QLatin1Char('`'),
                                   QStringLiteral("two\nlines"),
                                   QStringLiteral("\"quoted\" $HOME ;touch ") + marker,
                                   QString()};
    // RestartArguments may change the list, so the check further down compares against its result,
    // not against the raw arguments.
    const QString script = RestartScript(
            suite, install, QStringLiteral("kiosk"), RestartArguments(arguments), 999999);
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NUVO_ARGS_OUT"), out);
    shell.setProcessEnvironment(environment);
    // Running the script text through sh -c makes a real shell parse it.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    QVERIFY(shell.waitForFinished(10000));
    QCOMPARE(shell.exitCode(), 0);

    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QList<QByteArray> parts = written.readAll().split('\0');
    // The NUL after the last argument leaves an empty final piece, which is removed.
    parts.removeLast();
    QStringList received;
    for (const QByteArray &part : parts)
        received << QString::fromUtf8(part);
    QVERIFY(!received.isEmpty());
    // The first value is $PWD, so the script must change into the install folder before starting
    // the program; cleanPath absorbs trailing-slash differences.
    QCOMPARE(QDir::cleanPath(received.takeFirst()), QDir::cleanPath(install));
    QCOMPARE(received, RestartArguments(arguments));
    QVERIFY(!QFile::exists(marker));
    // The new version took the old one's place.
    QVERIFY(!QFile::exists(suite + QStringLiteral("new_kiosk")));
    // After the swap only "kiosk" remains, and it must be executable.
    QVERIFY(QFileInfo(suite + QStringLiteral("kiosk")).isExecutable());
}

void TestUpdateProtocol::updateKeyText_data()
{
    const QByteArray key = QByteArray::fromHex(
            "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("key");
    // Accepted forms are hexadecimal in either case with surrounding whitespace, and Base64;
    // rejected text must yield no key.
    QTest::addRow("hexadecimal") << QString::fromLatin1(key.toHex()) << key;
    QTest::addRow("upper-case, spaces around")
            << " " + QString::fromLatin1(key.toHex().toUpper()) + "\n"
            << key;
    QTest::addRow("Base64") << QString::fromLatin1(key.toBase64()) << key;
    // 31 bytes is refused because the length passed in is kPublicKeyBytes.
    QTest::addRow("one byte short") << QString::fromLatin1(key.left(31).toHex()) << QByteArray();
    QTest::addRow("not hexadecimal") << QString(64, QLatin1Char('g')) << QByteArray();
    // Replacing the fourth character with '*' breaks the Base64.
    QTest::addRow("broken Base64")
            << QString::fromLatin1(key.toBase64()).replace(3, 1, "*") << QByteArray();
    QTest::addRow("empty") << QString() << QByteArray();
}

void TestUpdateProtocol::updateKeyText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, key);
    const auto parsed = UpdateSignature::KeyFromText(text, UpdateSignature::kPublicKeyBytes);
    QCOMPARE(parsed.value_or(QByteArray()), key);
}

// The client checks the file in the pieces it arrives in; the tool signs it read whole.
void TestUpdateProtocol::signatureOfAFileInPieces()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("program"));
    QByteArray bytes;
    // 300000 bytes of char(i * 7), so the content is not uniform.
    for (int i = 0; i < 300000; ++i)
        bytes.append(char(i * 7));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    const UpdateSignature::KeyPair pair = UpdateSignature::GenerateKeyPair();
    const QByteArray signature = UpdateSignature::SignFile(path, pair.secretKey);
    UpdateSignature::Verifier verifier(pair.publicKey);
    // 4093-byte slices: 73 full ones cover 298789 bytes, and the 74th carries the last 1211.
    for (qsizetype at = 0; at < bytes.size(); at += 4093)
        verifier.add(QByteArrayView(bytes).sliced(at, qMin<qsizetype>(4093, bytes.size() - at)));
    QVERIFY(verifier.matches(signature));
    // A verifier built from an unrelated public key must reject the same signature over the same
    // bytes.
    UpdateSignature::Verifier other(UpdateSignature::GenerateKeyPair().publicKey);
    other.add(bytes);
    QVERIFY(!other.matches(signature));
    QString error;
    // Signing a missing file returns an empty signature and fills in the error text.
    QVERIFY(UpdateSignature::SignFile(dir.filePath(QStringLiteral("none")), pair.secretKey, &error)
                    .isEmpty());
    QVERIFY(!error.isEmpty());
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestUpdateProtocol)
#include "test_update_protocol.moc"
