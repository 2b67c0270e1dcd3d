/*
 * Tests the language-file lookup. LoadLanguageFile reads lines of the form "source;translation",
 * and Translate returns the rest of the first line after the heading that begins with the text
 * followed by a semicolon. A text that is not found is appended as a line mapping to itself, in
 * the file's own encoding and line ends. Each slot writes the bytes it needs to m_path, loads them
 * and sets the global LanguageLoaded from the result. Other slots compare the table's index with a
 * plain scan, check the limits that stop a file from being read and that raise a NeedsAttention
 * flag, check the single box shown when the file vanishes, and check the folders
 * LocateLanguageFile tries in order.
 */
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/registry.h"
#include "core/translation.h"
#include "platform/codepages.h"
#include "platform/linux/ini_registry_store.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

class TestTranslation : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;

    void writeFile(const QByteArray &ansiBytes)
    {
        QFile file(m_path);
        // Truncate ensures each row's file holds only its own bytes, even though all rows share
        // one path.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ansiBytes);
    }
    QByteArray fileBytes()
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The UTF-8 source literal is converted to the ANSI code page, the encoding these rows' files
    // are written in.
    static QByteArray ansi(const char *utf8) { return platform::toAnsi(QString::fromUtf8(utf8)); }

private slots:
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("lang.txt"));
        // LanguageLoaded is cleared so that a table loaded by an earlier slot or row is not used
        // here.
        LanguageLoaded = false;
    }

    void lookUp_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("appended");
        const QByteArray file = ansi(
                "Språkfil\r\nKlockan är:;The time is:\r\nA;B;C\r\nA;x;y\r\nTom;\r\nSista;Last");
        QTest::addRow("found") << file << "Klockan är:"
                               << "The time is:" << false;
        QTest::addRow("case-sensitive") << file << "klockan är:"
                                        << "klockan är:" << true;
        QTest::addRow("source holding a semicolon") << file << "A;x"
                                                    << "y" << false;
        QTest::addRow("first line wins") << file << "A"
                                         << "B;C" << false;
        QTest::addRow("empty translation") << file << "Tom"
                                           << "" << false;
        QTest::addRow("last line without line end") << file << "Sista"
                                                    << "Last" << false;
        // The first line is a heading and never matches, so "Hej" counts as a miss and is
        // appended.
        QTest::addRow("first line never matches") << ansi("Hej;Hello\r\nX;Y\r\n") << "Hej"
                                                  << "Hej" << true;
        // Texts that are numbers, and "?", are returned unchanged and never added, while "!" is
        // looked up like any other text.
        QTest::addRow("number") << file << "12"
                                << "12" << false;
        QTest::addRow("negative number") << file << "-7"
                                         << "-7" << false;
        QTest::addRow("question mark") << file << "?"
                                       << "?" << false;
        QTest::addRow("exclamation mark is looked up") << file << "!"
                                                       << "!" << true;
    }
    void lookUp()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(bool, appended);
        writeFile(file);
        LanguageLoaded = LoadLanguageFile(m_path);
        QVERIFY(LanguageLoaded);
        QCOMPARE(Translate(text), expected);
        const QByteArray after = fileBytes();
        // The file changes only on a miss.
        QCOMPARE(after != file, appended);
        if (appended) {
            // For this ANSI file with CR LF lines, the appended line is the text mapped to itself,
            // in ANSI with CR LF.
            const QByteArray line = platform::toAnsi(text) + ';' + platform::toAnsi(text) + "\r\n";
            QVERIFY(after.endsWith(line));
            // Found from now on, without a second line.
            QCOMPARE(Translate(text), text);
            QCOMPARE(fileBytes(), after);
        }
    }

    // A language file written on another system: LF line ends, UTF-8, or both. Its lines are
    // found, and a new text is added the way the file is already written.
    void fileFormats_data()
    {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QByteArray>("opening"); // bytes before the heading
        QTest::addColumn<bool>("finalLineEnd");
        const QByteArray crlf("\r\n");
        const QByteArray lf("\n");
        QTest::addRow("ANSI, CR LF") << crlf << false << QByteArray() << true;
        QTest::addRow("ANSI, LF") << lf << false << QByteArray() << true;
        QTest::addRow("UTF-8, CR LF") << crlf << true << QByteArray() << true;
        QTest::addRow("UTF-8, LF") << lf << true << QByteArray() << true;
        QTest::addRow("UTF-8 with byte-order mark, LF")
                << lf << true << QByteArray("\xEF\xBB\xBF") << true;
        QTest::addRow("ANSI, LF, last line without line end")
                << lf << false << QByteArray() << false;
        QTest::addRow("UTF-8, LF, last line without line end")
                << lf << true << QByteArray() << false;
    }
    void fileFormats()
    {
        QFETCH(QByteArray, lineEnd);
        QFETCH(bool, utf8);
        QFETCH(QByteArray, opening);
        QFETCH(bool, finalLineEnd);
        const auto encode = [utf8](const char *text) {
            const QString s = QString::fromUtf8(text);
            return utf8 ? s.toUtf8() : platform::toAnsi(s);
        };
        QByteArray file = opening + encode("Språkfil") + lineEnd + encode("Klockan är:;Tiden är:")
                          + lineEnd + encode("Välj bokning;Boka");
        if (finalLineEnd)
            file += lineEnd;
        writeFile(file);
        LanguageLoaded = LoadLanguageFile(m_path);
        QVERIFY(LanguageLoaded);

        QCOMPARE(Translate(QStringLiteral("Klockan är:")), QStringLiteral("Tiden är:"));
        QCOMPARE(Translate(QStringLiteral("Välj bokning")), QStringLiteral("Boka"));
        // Lookups that find their text leave the file untouched.
        QCOMPARE(fileBytes(), file);

        QCOMPARE(Translate(QStringLiteral("Okänd åtgärd")), QStringLiteral("Okänd åtgärd"));
        // When the last line had no line end, one is written first so that the new line is not
        // joined to it.
        const QByteArray added = (finalLineEnd ? QByteArray() : lineEnd)
                                 + encode("Okänd åtgärd;Okänd åtgärd") + lineEnd;
        QCOMPARE(fileBytes(), file + added);
        // Found from now on: the file is not added to again.
        QCOMPARE(Translate(QStringLiteral("Okänd åtgärd")), QStringLiteral("Okänd åtgärd"));
        QCOMPARE(Translate(QStringLiteral("Välj bokning")), QStringLiteral("Boka"));
        QCOMPARE(fileBytes(), file + added);
    }

    // A file of LF lines to which an older kiosk added CR LF lines: those read without the CR.
    void lineFeedFileWithAddedCrLfLines()
    {
        writeFile(ansi("Språkfil\nSista;Last\nNy text;Ny text\r\nÖppet;Open\r\n"));
        LanguageLoaded = LoadLanguageFile(m_path);
        QCOMPARE(Translate(QStringLiteral("Ny text")), QStringLiteral("Ny text"));
        QCOMPARE(Translate(QStringLiteral("Öppet")), QStringLiteral("Open"));
        QCOMPARE(Translate(QStringLiteral("Sista")), QStringLiteral("Last"));
        // Nothing is appended: all three texts are found, including "Ny text", whose translation
        // lost its CR.
        QCOMPARE(fileBytes(), ansi("Språkfil\nSista;Last\nNy text;Ny text\r\nÖppet;Open\r\n"));
    }

    // The index must give what a plain search through the file gives.
    void indexAgreesWithScan_data()
    {
        QTest::addColumn<QByteArray>("file");
        // The lines hold a repeated "a;b" prefix, an empty source, a lone CR inside a source, a
        // non-ASCII source and a last line without a semicolon.
        const char *text = "Head\r\na;b;c;d\r\na;b;X\r\n;empty source\r\nå;ä\r\nx\ry;z\r\na\r\n";
        QTest::addRow("ANSI, CR LF") << ansi(text);
        // Only the CR LF pairs become LF; the lone CR inside "x\ry" stays.
        QTest::addRow("UTF-8, LF") << QString::fromUtf8(text)
                                              .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                              .toUtf8();
    }
    void indexAgreesWithScan()
    {
        QFETCH(QByteArray, file);
        writeFile(file);
        LanguageTable table;
        QVERIFY(table.load(m_path));
        // Some probes span a line end, so no single line can hold them; they must miss in both
        // ways.
        const QStringList probes = {QStringLiteral("a"),
                                    QStringLiteral("a;b"),
                                    QStringLiteral("a;b;c"),
                                    QStringLiteral(""),
                                    QStringLiteral("å"),
                                    QStringLiteral("x\ry"),
                                    QStringLiteral("Head"),
                                    QStringLiteral("a\r\na;b"),
                                    QStringLiteral("a\na;b"),
                                    QStringLiteral("zz")};
        for (const QString &probe : probes) {
            QString viaIndex, viaScan;
            const bool indexed = table.lookup(probe, &viaIndex);
            // lookupByScan serves as the reference. For every probe the found flag and the text
            // must match those of the index.
            QCOMPARE(indexed, table.lookupByScan(probe, &viaScan));
            QCOMPARE(viaIndex, viaScan);
        }
    }

    void appendToFileWithoutFinalLineEnd()
    {
        writeFile(ansi("Head\r\nSista;Last"));
        LanguageLoaded = LoadLanguageFile(m_path);
        QCOMPARE(Translate(QStringLiteral("Ny text")), QStringLiteral("Ny text"));
        // The line end added before the new line, and the one after it, follow the file's CR LF.
        QCOMPARE(fileBytes(), ansi("Head\r\nSista;Last\r\nNy text;Ny text\r\n"));
        QCOMPARE(Translate(QStringLiteral("Sista")), QStringLiteral("Last"));
    }

    // Several texts added in turn: the file gets exactly one line for each, and every later
    // look-up answers as a table loaded afresh from the file would.
    void severalMisses_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("misses");
        QTest::addColumn<QByteArray>("added");
        const QStringList plain
                = {QStringLiteral("Ny text"), QStringLiteral("Andra"), QStringLiteral("Tredje")};
        const QByteArray plainLines = "Ny text;Ny text\r\nAndra;Andra\r\nTredje;Tredje\r\n";
        QTest::addRow("ANSI, CR LF") << ansi("Språkfil\r\nA;B\r\n") << plain << plainLines;
        QTest::addRow("last line without line end")
                << ansi("Språkfil\r\nA;B") << plain << QByteArray("\r\n" + plainLines);
        QTest::addRow("LF") << QByteArray("Head\nA;B\n") << plain
                            << QByteArray("Ny text;Ny text\nAndra;Andra\nTredje;Tredje\n");
        // A file of only ASCII reads the same either way; the first letter beyond ASCII is written
        // in ANSI.
        QTest::addRow("ASCII file, then letters beyond ASCII")
                << QByteArray("Head\r\nA;B\r\n")
                << QStringList{QStringLiteral("Öppet"), QStringLiteral("Stängt")}
                << ansi("Öppet;Öppet\r\nStängt;Stängt\r\n");
        // Its bytes in the ANSI code page happen to be UTF-8 too: the file is then read as UTF-8.
        QTest::addRow("ASCII file, then ANSI bytes that read as UTF-8")
                << QByteArray("Head\r\nA;B\r\n")
                << QStringList{QStringLiteral("Ã¤"), QStringLiteral("Ã¤")}
                << QByteArray("\xC3\xA4;\xC3\xA4\r\n\xC3\x83\xC2\xA4;\xC3\x83\xC2\xA4\r\n");
        // Only one line is added. The second miss, "Ny", then matches the line "Ny;text;Ny;text"
        // and gets "text;Ny;text".
        QTest::addRow("texts holding semicolons")
                << QByteArray("Head\r\nA;B\r\n")
                << QStringList{QStringLiteral("Ny;text"), QStringLiteral("Ny")}
                << QByteArray("Ny;text;Ny;text\r\n");
        // The first text added to an empty file decides how its lines end, as a reload would.
        QTest::addRow("empty file, then a text holding a line feed")
                << QByteArray()
                << QStringList{QStringLiteral("Två\nrader"), QStringLiteral("Två\nrader")}
                << ansi("Två\nrader;Två\nrader\r\nTvå\nrader;Två\nrader\n");
        // The length is given explicitly because of the zero byte. Nothing after that byte is
        // found, and even the line added for "Dold" is not, so each call adds a line.
        QTest::addRow("file holding a zero byte")
                << QByteArray("Head\r\nA;B\r\n\0Dold;Hidden\r\n", 25)
                << QStringList{QStringLiteral("Dold"), QStringLiteral("Dold")}
                << QByteArray("Dold;Dold\r\nDold;Dold\r\n");
    }
    void severalMisses()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, misses);
        QFETCH(QByteArray, added);
        writeFile(file);
        LanguageLoaded = LoadLanguageFile(m_path);
        QVERIFY(LanguageLoaded);
        for (const QString &text : misses)
            Translate(text);
        QCOMPARE(fileBytes(), file + added);

        LanguageTable fresh;
        QVERIFY(fresh.load(m_path));
        QStringList probes = misses;
        probes << QStringLiteral("A") << QStringLiteral("Ny") << QStringLiteral("Ny;text")
               << QStringLiteral("Head");
        for (const QString &probe : probes) {
            // A text the file lacks would be added again: the file above already shows that.
            QString expected;
            // Only probes that a fresh table finds are compared, since comparing a miss would
            // append yet another line.
            if (fresh.lookup(probe, &expected))
                QCOMPARE(Translate(probe), expected);
        }
        QCOMPARE(fileBytes(), file + added);
    }

    void noLanguageFileTranslatesNothing()
    {
        // A missing file makes the load fail, and with LanguageLoaded cleared, texts pass through
        // unchanged.
        QVERIFY(!LoadLanguageFile(m_dir.filePath(QStringLiteral("missing.txt"))));
        LanguageLoaded = false;
        QCOMPARE(Translate(QStringLiteral("Klockan är:")), QStringLiteral("Klockan är:"));
    }

    // What staff may have put where the language file should be. Too much is not read at all:
    // the kiosk starts at once with its own texts, says why in the log, and lists it for staff.
    void fileThatIsNoLanguageFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::addRow("100 MB") << "100 MB"
                                << "more than 4 MiB";
        QTest::addRow("/dev/zero, endless") << "/dev/zero"
                                            << "not a plain file";
#ifdef Q_OS_UNIX
        QTest::addRow("a pipe nobody writes to") << "pipe"
                                                 << "not a plain file";
#endif
        QTest::addRow("a folder") << "folder"
                                  << "not a plain file";
    }
    void fileThatIsNoLanguageFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        // NeedsAttention is a single shared instance; it is reset so that a flag raised in another
        // row does not count here.
        NeedsAttention::instance().reset();
        const QByteArray lines = ansi("Språkfil\r\nKlockan är:;The time is:\r\n");
        QString path = m_path;
        if (kind == QLatin1String("100 MB")) {
            writeFile(lines);
            // Resizing pads the file with zero bytes to 100 MiB, well over the limit named in the
            // reason.
            QVERIFY(QFile::resize(m_path, 100 * 1024 * 1024));
        } else if (kind == QLatin1String("/dev/zero")) {
            path = kind;
            if (!QFile::exists(path))
                QSKIP("no /dev/zero here");
        } else if (kind == QLatin1String("folder")) {
            path = m_dir.path();
        } else {
#ifdef Q_OS_UNIX
            path = m_dir.filePath(QStringLiteral("pipe"));
            QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
#endif
        }
        // The warning must name the path, optionally in quotes, and contain the reason. QTest
        // fails the slot if the warning does not appear.
        QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(QStringLiteral("^language file \"?%1\"? not used: .*%2")
                                           .arg(QRegularExpression::escape(path),
                                                QRegularExpression::escape(why))));
        QVERIFY(!LoadLanguageFile(path));
        LanguageLoaded = false;
        QCOMPARE(Translate(QStringLiteral("Klockan är:")), QStringLiteral("Klockan är:"));
        QVERIFY(NeedsAttention::instance().isRaised(Attention::kLanguageFile));
        QVERIFY2(NeedsAttention::instance().reason(Attention::kLanguageFile).contains(why),
                 qPrintable(NeedsAttention::instance().reason(Attention::kLanguageFile)));
        // The pipe is removed so that the next run can create it again under the same name.
        if (kind == QLatin1String("pipe"))
            QFile::remove(path);

        // A file of the most a language file may hold is read.
        QByteArray full = lines;
        // The padding brings the file to exactly kMaxFileBytes, which shows that the limit itself
        // is still accepted.
        full += QByteArray(LanguageTable::kMaxFileBytes - full.size(), 'x');
        writeFile(full);
        LanguageLoaded = LoadLanguageFile(m_path);
        QVERIFY(LanguageLoaded);
        QCOMPARE(Translate(QStringLiteral("Klockan är:")), QStringLiteral("The time is:"));
        // The successful load clears the flag raised by the failed one above.
        QVERIFY(!NeedsAttention::instance().isRaised(Attention::kLanguageFile));
        // Full: an unknown text is not added, so that the file is still read at the next start.
        QCOMPARE(Translate(QStringLiteral("Okänd")), QStringLiteral("Okänd"));
        QCOMPARE(QFileInfo(m_path).size(), LanguageTable::kMaxFileBytes);
    }

    void vanishedFileGivesOneBox()
    {
        writeFile(ansi("Head\r\nA;B\r\n"));
        LanguageLoaded = LoadLanguageFile(m_path);
        // The file is removed after loading, and the next miss leads to a single error box.
        QFile::remove(m_path);
        MessageRecorder recorder;
        QCOMPARE(Translate(QStringLiteral("Okänd")), QStringLiteral("Okänd"));
        QCOMPARE(recorder.boxes().size(), 1);
        QCOMPARE(recorder.boxes().first().text,
                 QStringLiteral("The language file could not be found!"));
        QCOMPARE(recorder.boxes().first().caption, QStringLiteral("Error"));
        // No language text remains: texts are shown as written, without more boxes.
        QCOMPARE(Translate(QStringLiteral("A")), QStringLiteral("A"));
        QCOMPARE(recorder.boxes().size(), 1);
    }

    void locateLanguageFile_data()
    {
        QTest::addColumn<bool>("inPathToFile");
        QTest::addColumn<bool>("inReports");
        QTest::addColumn<QString>("expectedFolder");
        // The folder in PathToFile is tried first, then the reports folder, and the bare name when
        // neither holds the file.
        QTest::addRow("path to file first") << true << true << "lang/";
        QTest::addRow("reports folder second") << false << true << "reports/";
        QTest::addRow("bare name last") << false << false << "";
    }
    void locateLanguageFile()
    {
        QFETCH(bool, inPathToFile);
        QFETCH(bool, inReports);
        QFETCH(QString, expectedFolder);
        QTemporaryDir dir;
        // The slot builds its own store in its own folder and clears the global pointer at the
        // end, before the store is destroyed.
        platform::IniRegistryStore store(dir.filePath(QStringLiteral("u.ini")),
                                         dir.filePath(QStringLiteral("m.ini")));
        SetRegistryStore(&store);
        InitCurrentPathFrom(dir.path());
        const QString lang = dir.filePath(QStringLiteral("lang/"));
        const QString reports = dir.filePath(QStringLiteral("reports/"));
        QDir().mkpath(lang);
        QDir().mkpath(reports);
        WriteSetting(QStringLiteral("LanguageFile"),
                     QStringLiteral("Language"),
                     QStringLiteral("english.txt"));
        WriteSetting(QStringLiteral("LanguageFile"), QStringLiteral("PathToFile"), lang);
        WriteSetting(QStringLiteral("CrystalReports"), QStringLiteral("PathToReports"), reports);
        // Opening a temporary QFile for writing creates an empty file, which is closed at the end
        // of the statement.
        if (inPathToFile)
            QFile(lang + QStringLiteral("english.txt")).open(QIODevice::WriteOnly);
        if (inReports)
            QFile(reports + QStringLiteral("english.txt")).open(QIODevice::WriteOnly);
        const QString expected = expectedFolder.isEmpty() ? QStringLiteral("english.txt")
                                                          : dir.filePath(expectedFolder)
                                                                    + QStringLiteral("english.txt");
        QCOMPARE(LocateLanguageFile(), expected);
        SetRegistryStore(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestTranslation)
#include "test_translation.moc"
