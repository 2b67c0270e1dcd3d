/*
 * Exercises language-file translation: ANSI bytes are written into a temporary folder, loaded with
 * LoadLanguageFile, and Translate is checked against them, including the lines it appends for
 * texts it cannot find. Each test sets or clears the global LanguageLoaded flag itself, and init
 * resets that flag and the file path before every test function and data row. The index behind
 * lookup is compared with a plain scan over the same file. LocateLanguageFile is checked against
 * folders named in an INI-backed registry store.
 */
#include "platform/codepages.h"
#include "platform/linux/ini_registry_store.h"
#include "suite/messages.h"
#include "suite/registry.h"
#include "suite/translation.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestTranslation : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;

    // Truncates, so each data row starts from exactly the given bytes and no line appended by an
    // earlier row remains.
    void writeFile(const QByteArray &ansiBytes)
    {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ansiBytes);
    }
    // Gives an empty array when the file cannot be opened, so a vanished file compares unequal to
    // any non-empty expectation.
    QByteArray fileBytes()
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Test strings are written as UTF-8 source text and converted to the platform's ANSI code
    // page, the encoding in which the language file is written and compared.
    static QByteArray ansi(const char *utf8) { return platform::toAnsi(QString::fromUtf8(utf8)); }

private slots:
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("lang.txt"));
        LanguageLoaded = false;
    }

    void lookUp_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("appended");
        // The first line is a header and the others are source;translation pairs separated by
        // CRLF; the last line has no line end. The rows show that a text matches a line starting
        // with the text and a semicolon, the first such line wins, and the rest of the line,
        // semicolons included, is the translation: A gives B;C, not x;y.
        const QByteArray file = ansi("Språkfil\r\nKlockan är:;The time is:\r\nA;B;C\r\nA;x;y\r\nTom;\r\nSista;Last");
        QTest::addRow("found") << file << "Klockan är:" << "The time is:" << false;
        QTest::addRow("case-sensitive") << file << "klockan är:" << "klockan är:" << true;
        QTest::addRow("source holding a semicolon") << file << "A;x" << "y" << false;
        QTest::addRow("first line wins") << file << "A" << "B;C" << false;
        QTest::addRow("empty translation") << file << "Tom" << "" << false;
        QTest::addRow("last line without line end") << file << "Sista" << "Last" << false;
        // The only line that could match is the header, so Hej is not found and is appended.
        QTest::addRow("first line never matches") << ansi("Hej;Hello\r\nX;Y\r\n") << "Hej" << "Hej" << true;
        // Numbers, negative numbers and a lone question mark come back unchanged without touching
        // the file, while an exclamation mark is looked up like any other text and is appended.
        QTest::addRow("number") << file << "12" << "12" << false;
        QTest::addRow("negative number") << file << "-7" << "-7" << false;
        QTest::addRow("question mark") << file << "?" << "?" << false;
        QTest::addRow("exclamation mark is looked up") << file << "!" << "!" << true;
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
        // A changed file is taken as proof that the text was appended.
        QCOMPARE(after != file, appended);
        if (appended) {
            // The appended line repeats the text as its own translation, ended by CRLF.
            const QByteArray line = platform::toAnsi(text) + ';' + platform::toAnsi(text) + "\r\n";
            QVERIFY(after.endsWith(line));
            // Found from now on, without a second line.
            QCOMPARE(Translate(text), text);
            QCOMPARE(fileBytes(), after);
        }
    }

    // The index must give what a plain search through the file gives.
    void indexAgreesWithScan()
    {
        // Covers several semicolons in one line, a duplicate source, an empty source, non-ASCII
        // text, a bare CR inside a line and a line with no semicolon; the probes also include the
        // header and a text spanning two lines.
        writeFile(ansi("Head\r\na;b;c;d\r\na;b;X\r\n;empty source\r\nå;ä\r\nx\ry;z\r\na\r\n"));
        LanguageTable table;
        QVERIFY(table.load(m_path));
        const QStringList probes = {QStringLiteral("a"), QStringLiteral("a;b"), QStringLiteral("a;b;c"),
                                    QStringLiteral(""), QStringLiteral("å"), QStringLiteral("x\ry"),
                                    QStringLiteral("Head"), QStringLiteral("a\r\na;b"), QStringLiteral("zz")};
        for (const QString &probe : probes) {
            QString viaIndex, viaScan;
            const bool indexed = table.lookup(probe, &viaIndex);
            // Both the found flag and the translation must match, so an index that drops or
            // reorders a line shows up here.
            QCOMPARE(indexed, table.lookupByScan(probe, &viaScan));
            QCOMPARE(viaIndex, viaScan);
        }
    }

    void appendToFileWithoutFinalLineEnd()
    {
        writeFile(ansi("Head\r\nSista;Last"));
        LanguageLoaded = LoadLanguageFile(m_path);
        // The file has no final line end, so the appender first completes the last line;
        // Sista;Last is not run together with the new line and still translates as Last.
        QCOMPARE(Translate(QStringLiteral("Ny text")), QStringLiteral("Ny text"));
        QCOMPARE(fileBytes(), ansi("Head\r\nSista;Last\r\nNy text;Ny text\r\n"));
        QCOMPARE(Translate(QStringLiteral("Sista")), QStringLiteral("Last"));
    }

    void noLanguageFileTranslatesNothing()
    {
        // A missing file makes loading fail; with LanguageLoaded cleared, Translate returns the
        // text as written.
        QVERIFY(!LoadLanguageFile(m_dir.filePath(QStringLiteral("missing.txt"))));
        LanguageLoaded = false;
        QCOMPARE(Translate(QStringLiteral("Klockan är:")), QStringLiteral("Klockan är:"));
    }

    void vanishedFileGivesOneBox()
    {
        writeFile(ansi("Head\r\nA;B\r\n"));
        LanguageLoaded = LoadLanguageFile(m_path);
        // Removed after loading, so the next lookup of an unknown text must write to a file that
        // is gone.
        QFile::remove(m_path);
        MessageRecorder recorder;
        QCOMPARE(Translate(QStringLiteral("Okänd")), QStringLiteral("Okänd"));
        QCOMPARE(recorder.boxes().size(), 1);
        QCOMPARE(recorder.boxes().first().text, QStringLiteral("The language file could not be found!"));
        QCOMPARE(recorder.boxes().first().caption, QStringLiteral("Error"));
        // No language text remains: texts are shown as written, without more boxes.
        QCOMPARE(Translate(QStringLiteral("A")), QStringLiteral("A"));
        // The second lookup raises no further box.
        QCOMPARE(recorder.boxes().size(), 1);
    }

    void locateLanguageFile_data()
    {
        QTest::addColumn<bool>("inPathToFile");
        QTest::addColumn<bool>("inReports");
        QTest::addColumn<QString>("expectedFolder");
        // Search order: the PathToFile folder first, then the PathToReports folder, then the bare
        // file name.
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
        platform::IniRegistryStore store(dir.filePath(QStringLiteral("u.ini")), dir.filePath(QStringLiteral("m.ini")));
        // Installed before WriteSetting, so the three settings below go to the temporary INI
        // files.
        SetRegistryStore(&store);
        InitCurrentPathFrom(dir.path());
        const QString lang = dir.filePath(QStringLiteral("lang/"));
        const QString reports = dir.filePath(QStringLiteral("reports/"));
        QDir().mkpath(lang);
        QDir().mkpath(reports);
        WriteSetting(QStringLiteral("LanguageFile"), QStringLiteral("Language"), QStringLiteral("english.txt"));
        WriteSetting(QStringLiteral("LanguageFile"), QStringLiteral("PathToFile"), lang);
        WriteSetting(QStringLiteral("CrystalReports"), QStringLiteral("PathToReports"), reports);
        if (inPathToFile)
            QFile(lang + QStringLiteral("english.txt")).open(QIODevice::WriteOnly);
        if (inReports)
            QFile(reports + QStringLiteral("english.txt")).open(QIODevice::WriteOnly);
        // The folders carry a trailing slash, so the expected path is the folder and the file name
        // joined directly.
        const QString expected = expectedFolder.isEmpty() ? QStringLiteral("english.txt")
                                                          : dir.filePath(expectedFolder) + QStringLiteral("english.txt");
        QCOMPARE(LocateLanguageFile(), expected);
        // Uninstalls the store before the local one goes out of scope.
        SetRegistryStore(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestTranslation)
#include "test_translation.moc"
