/*
 * Exercises the settings layer (ReadSetting, WriteSetting and the raw registry calls) over an
 * IniRegistryStore, which keeps a user hive and a machine hive as text files inside a temporary
 * folder. init builds a fresh store for each slot, installs it through SetRegistryStore and sets
 * the current path, which decides the key prefix that separates the settings of different working
 * folders; cleanup uninstalls the store. The slots cover prefix derivation, hive precedence,
 * length limits, escaping of names, hives written in the older form, case, damaged or unwritable
 * hives, and two processes writing at once. main runs the same executable as a writer process when
 * an environment variable asks for it.
 */
#include "core/registry.h"
#include "platform/linux/ini_registry_store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using platform::IniRegistryStore;

class TestRegistry : public QObject
{
    Q_OBJECT

private:
    // The folder lives as long as the test object, so the hive files persist across slots; init
    // deletes them so that each slot starts empty.
    QTemporaryDir m_dir;
    // The store is owned here, and the global only holds its raw pointer, so it must outlive every
    // call until cleanup resets that pointer.
    std::unique_ptr<IniRegistryStore> m_store;

    QString userFile() const { return m_dir.filePath(QStringLiteral("user.ini")); }
    QString machineFile() const { return m_dir.filePath(QStringLiteral("machine/registry.ini")); }
    QString key(const QString &section) const
    {
        // This must produce the same key that ReadSetting and WriteSetting use for a section,
        // because hiveOrder writes raw values under it and reads them back through ReadSetting.
        return QStringLiteral("SOFTWARE\\Veltrix\\") + RegistryKeyPrefix() + section;
    }
    void writeRaw(const QString &path, const QByteArray &bytes)
    {
        // The parent folder is created first so that files in subfolders can be opened. A failed
        // QVERIFY returns only from this helper, not from the calling slot.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray readRaw(const QString &path)
    {
        QFile file(path);
        // A missing or unreadable file yields an empty array, so the callers' content checks fail
        // instead of crashing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        // Both files are removed before the store is built, so that the store opens empty hives.
        QFile::remove(userFile());
        QFile::remove(machineFile());
        m_store = std::make_unique<IniRegistryStore>(userFile(), machineFile());
        SetRegistryStore(m_store.get());
        // The current path decides RegistryKeyPrefix(), so every key() and every setting in a slot
        // depends on this call.
        InitCurrentPathFrom(m_dir.path());
    }
    void cleanup() { SetRegistryStore(nullptr); }

    void prefixDerivation_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("prefix");
        // The rows fix the rule: separators and blanks become underscores, a trailing separator is
        // dropped, and one backslash ends the prefix. For example, "/srv/kiosk" gives
        // "_srv_kiosk\".
        QTest::addRow("windows folder") << "C:\\Program Files\\Kiosk\\"
                                        << "C_Program_Files_Kiosk\\";
        QTest::addRow("linux folder") << "/opt/zentra nuvo/"
                                      << "_opt_zentra_nuvo\\";
        QTest::addRow("no trailing separator") << "/srv/kiosk"
                                               << "_srv_kiosk\\";
    }
    void prefixDerivation()
    {
        QFETCH(QString, path);
        QFETCH(QString, prefix);
        QCOMPARE(DeriveRegistryKeyPrefix(path), prefix);
    }

    void twoWorkingFoldersKeepSeparateSettings()
    {
        const QString a = m_dir.filePath(QStringLiteral("a"));
        const QString b = m_dir.filePath(QStringLiteral("b"));
        QDir().mkpath(a);
        QDir().mkpath(b);
        // Switching folders changes the prefix. The same section and name read as missing under b,
        // and switching back to a finds "3" again, which shows that b never overwrote it.
        InitCurrentPathFrom(a);
        WriteSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik"), QStringLiteral("3"));
        InitCurrentPathFrom(b);
        QCOMPARE(ReadSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik")),
                 kRegistryMissing);
        InitCurrentPathFrom(a);
        QCOMPARE(ReadSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik")),
                 QStringLiteral("3"));
    }

    void hiveOrder_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("expected");
        // The user hive wins when its value is present and not blank. A value of only whitespace
        // passes the read on to the machine hive, and a kept value is returned untrimmed. When
        // neither hive has a usable value the read gives the string "ERROR".
        QTest::addRow("machine only") << QString() << "M"
                                      << "M";
        QTest::addRow("both: user wins") << "U"
                                         << "M"
                                         << "U";
        QTest::addRow("blank user value passed over") << "   "
                                                      << "M"
                                                      << "M";
        QTest::addRow("user value kept untrimmed") << " U "
                                                   << "M"
                                                   << " U ";
        QTest::addRow("neither") << QString() << QString() << "ERROR";
        QTest::addRow("both blank") << "\t"
                                    << " "
                                    << "ERROR";
    }
    void hiveOrder()
    {
        QFETCH(QString, user);
        QFETCH(QString, machine);
        QFETCH(QString, expected);
        const QString k = key(QStringLiteral("KlientSettings"));
        // A null QString means nothing is written to that hive. This differs from the blank
        // strings that are written, which is why isNull is used and not isEmpty.
        if (!user.isNull())
            QVERIFY(WriteRegistryString(
                    RegistryHive::CurrentUser, k, QStringLiteral("Style"), user));
        if (!machine.isNull())
            QVERIFY(WriteRegistryString(
                    RegistryHive::LocalMachine, k, QStringLiteral("Style"), machine));
        QCOMPARE(ReadSetting(QStringLiteral("KlientSettings"), QStringLiteral("Style")), expected);
    }

    void lengthLimits_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("readable");
        // ReadSetting returns values of up to 511 characters whole. From 512 on it reports the
        // value as missing instead of returning it cut short.
        QTest::addRow("511 reads back whole") << 511 << true;
        QTest::addRow("512 reads as missing") << 512 << false;
        QTest::addRow("600 reads as missing") << 600 << false;
    }
    void lengthLimits()
    {
        QFETCH(int, length);
        QFETCH(bool, readable);
        const QString value(length, QLatin1Char('x'));
        WriteSetting(QStringLiteral("Misc"), QStringLiteral("Long"), value);
        QCOMPARE(ReadSetting(QStringLiteral("Misc"), QStringLiteral("Long")),
                 readable ? value : kRegistryMissing);
    }

    // The raw write stores at most 1024 characters. Reading straight from the store bypasses
    // ReadSetting's 511 limit, so 2000 'y' characters read back as 1024.
    void writtenValueIsCutAt1024()
    {
        const QString k = key(QStringLiteral("Misc"));
        QVERIFY(WriteRegistryString(RegistryHive::CurrentUser,
                                    k,
                                    QStringLiteral("V"),
                                    QString(2000, QLatin1Char('y'))));
        QString stored;
        QVERIFY(m_store->readValue(RegistryHive::CurrentUser, k, QStringLiteral("V"), &stored));
        QCOMPARE(stored.size(), 1024);
    }

    void emptyValueClearsTheSetting()
    {
        WriteSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik"), QStringLiteral("7"));
        // Writing a null string removes the setting, so it reads as missing rather than as an
        // empty value.
        WriteSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik"), QString());
        QCOMPARE(ReadSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik")),
                 kRegistryMissing);
    }

    void valuesWithLineBreaksAndBackslashesRoundTrip()
    {
        // The value mixes real backslashes, a CR LF pair and a literal backslash followed by n;
        // each must come back as itself.
        const QString value = QStringLiteral("C:\\Data\\nuvo\r\nrad två\\n");
        WriteSetting(QStringLiteral("Misc"), QStringLiteral("Path"), value);
        QCOMPARE(ReadSetting(QStringLiteral("Misc"), QStringLiteral("Path")), value);
        // The file must hold no CR LF, so the value's line break is stored in escaped form and the
        // value stays on one line.
        QVERIFY(!readRaw(userFile()).contains("\r\n"));
    }

    // Value names are written so that no name can end a line, cut its own line short or pass for
    // a key line: each reads back whole, and the neighbour a raw line would be taken for keeps
    // its own value.
    void valueNamesRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("neighbour");
        // Written raw, "Skrivare=Kassa" with the value "COM1" would read back as the name
        // "Skrivare" with the value "Kassa=COM1". The neighbour row guards against exactly that.
        QTest::addRow("equals sign") << "Skrivare=Kassa"
                                     << "COM1"
                                     << "Skrivare";
        QTest::addRow("equals sign at the end") << "Kassa="
                                                << "x"
                                                << "Kassa";
        QTest::addRow("line feed") << "Rad\nTvå"
                                   << "2"
                                   << "Rad";
        QTest::addRow("line break and a key") << "Rad\r\n[SOFTWARE\\Other]"
                                              << "3"
                                              << "Rad";
        QTest::addRow("leading bracket") << "[Kiosk"
                                         << "Luna]"
                                         << "Kiosk";
        QTest::addRow("bracket inside") << "Port[1]"
                                        << "4"
                                        << "Port";
        QTest::addRow("backslashes") << "C:\\new\\reports\\"
                                     << "5"
                                     << "C:";
        QTest::addRow("percent sign") << "50%"
                                      << "6"
                                      << "50";
        // The name already looks escaped. It must come back as written and must not be decoded
        // into the neighbour's name, which holds its own value.
        QTest::addRow("what an escape looks like") << "%3D%0A%25"
                                                   << "7"
                                                   << "=\n%";
    }
    void valueNamesRoundTrip()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, neighbour);
        const QString section = QStringLiteral("Misc");
        // The neighbour is written first, so that a collision would overwrite it or hide it.
        WriteSetting(section, neighbour, QStringLiteral("granne"));
        WriteSetting(section, name, value);
        // A different value written in between means the second write of the name must find its
        // line among others instead of adding one after the last.
        WriteSetting(section, QStringLiteral("Style"), QStringLiteral("Luna"));
        WriteSetting(section, name, value); // found and rewritten in place, not added again

        // A new store reads only from the files, so nothing kept in m_store can hide what was
        // actually written.
        IniRegistryStore fresh(userFile(), machineFile());
        SetRegistryStore(&fresh);
        QCOMPARE(ReadSetting(section, name), value);
        QCOMPARE(ReadSetting(section, neighbour), QStringLiteral("granne"));
        QCOMPARE(ReadSetting(section, QStringLiteral("Style")), QStringLiteral("Luna"));
        // One key line and three value lines, whatever the names hold.
        QCOMPARE(readRaw(userFile()).count('\n'), 4);
        QVERIFY(!readRaw(userFile()).contains('\r'));
    }

    // Hives written before names were escaped hold them as they came; they read as they did.
    void olderHiveNamesReadAsBefore_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addRow("plain") << QByteArray("CurrentKlinik=3") << "CurrentKlinik"
                               << "3";
        QTest::addRow("blanks and letters") << QByteArray("Sista kön=å") << "Sista kön"
                                            << "å";
        // Lines in the older form hold backslashes and percent signs as they came. "100%=x" must
        // still read as the name "100%" even though a percent sign now starts an escape in names.
        QTest::addRow("folder") << QByteArray("C:\\new\\reports\\=1") << "C:\\new\\reports\\"
                                << "1";
        QTest::addRow("server share") << QByteArray("\\\\srv\\nuvo=2") << "\\\\srv\\nuvo"
                                      << "2";
        QTest::addRow("percent sign") << QByteArray("100%=x") << "100%"
                                      << "x";
        QTest::addRow("bracket inside") << QByteArray("Port[1]=COM2") << "Port[1]"
                                        << "COM2";
    }
    void olderHiveNamesReadAsBefore()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, name);
        QFETCH(QString, value);
        // The file is written by hand: one key line for the Misc section and the single line in
        // the older form.
        writeRaw(userFile(), "[" + key(QStringLiteral("Misc")).toUtf8() + "]\n" + line + "\n");
        QCOMPARE(ReadSetting(QStringLiteral("Misc"), name), value);
        // Written again, the value replaces the old line.
        WriteSetting(QStringLiteral("Misc"), name, QStringLiteral("ny"));
        QCOMPARE(ReadSetting(QStringLiteral("Misc"), name), QStringLiteral("ny"));
        // Two newlines mean the key line and one value line, so the escaped rewrite replaced the
        // old line instead of adding a second one.
        QCOMPARE(readRaw(userFile()).count('\n'), 2);
    }

    void keysAndNamesIgnoreCase()
    {
        const QString k = key(QStringLiteral("Nuvo"));
        // The key and the name are upper-cased on write and read in other cases; a match must
        // ignore case both in key paths and in value names.
        QVERIFY(WriteRegistryString(RegistryHive::CurrentUser,
                                    k.toUpper(),
                                    QStringLiteral("CURRENTKLINIK"),
                                    QStringLiteral("4")));
        QCOMPARE(ReadSetting(QStringLiteral("nuvo"), QStringLiteral("CurrentKlinik")),
                 QStringLiteral("4"));
        WriteSetting(QStringLiteral("Nuvo"), QStringLiteral("currentklinik"), QStringLiteral("5"));
        // Exactly one "=5" and no "=4": the write with a lower-case name replaced the existing
        // line instead of adding one.
        QCOMPARE(readRaw(userFile()).count("=5"), 1);
        QVERIFY(!readRaw(userFile()).contains("=4"));
    }

    void refusedMachineWriteIsNoted()
    {
        // A machine hive below a plain file cannot be written, not even by root.
        const QString blocker = m_dir.filePath(QStringLiteral("not-a-folder"));
        writeRaw(blocker, "x");
        IniRegistryStore refusing(userFile(), blocker + QStringLiteral("/registry.ini"));
        SetRegistryStore(&refusing);
        // The machine hive cannot be written here. The value still reads back as "Luna", and the
        // failure is noted in the user hive under a fixed key, in the same text that
        // LastRegistryError() returns.
        WriteSetting(
                QStringLiteral("KlientSettings"), QStringLiteral("Style"), QStringLiteral("Luna"));
        QCOMPARE(ReadSetting(QStringLiteral("KlientSettings"), QStringLiteral("Style")),
                 QStringLiteral("Luna"));
        const QString note = ReadRegistryString(
                RegistryHive::CurrentUser,
                QStringLiteral("SOFTWARE\\Veltrix\\ERROR_WRITING_TO_LOCAL_MACHINE"),
                QStringLiteral("ErrorMsg"));
        QVERIFY(!note.isEmpty());
        QCOMPARE(note, LastRegistryError());
    }

    void damagedHive_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The length of 12 is given explicitly because the data holds zero bytes, which would
        // otherwise end the literal.
        QTest::addRow("binary junk") << QByteArray("\x00\xff\xfe[\x01\x02]=\xc3\x28\n\x7f\x80", 12);
        QTest::addRow("overlong line") << QByteArray(200000, 'a');
        QTest::addRow("missing brackets")
                << QByteArray("SOFTWARE\\Veltrix\\x\nStyle=Luna\n[broken\nName\n=novalue\n");
    }
    void damagedHive()
    {
        QFETCH(QByteArray, content);
        writeRaw(userFile(), content);
        // In the "missing brackets" row, "Style=Luna" follows a key line without brackets, so it
        // must not count as a value of any key.
        QCOMPARE(ReadSetting(QStringLiteral("KlientSettings"), QStringLiteral("Style")),
                 kRegistryMissing);
        // A write to a damaged hive still succeeds and reads back, while the old content stays in
        // front of it.
        WriteSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik"), QStringLiteral("2"));
        QCOMPARE(ReadSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik")),
                 QStringLiteral("2"));
        // Whatever the file held before is still there, byte for byte.
        QVERIFY(readRaw(userFile()).startsWith(content));
    }

    void keyPathWithLineBreakIsRefused()
    {
        // Written as it came, the key line would be split in two and turned into a key of its
        // own, and the value could never be read back.
        writeRaw(userFile(), "[K]\nOther=1\n");
        QString error;
        // The store refuses a key path holding a line break before it touches the file. It returns
        // false and fills in the error, so the file keeps its bytes.
        QVERIFY(!m_store->writeValue(RegistryHive::CurrentUser,
                                     QStringLiteral("K]\n[K"),
                                     QStringLiteral("Name"),
                                     QStringLiteral("x"),
                                     &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readRaw(userFile()), QByteArray("[K]\nOther=1\n"));
    }

    // Two processes writing different values of one hive must both keep their values.
    void concurrentWritersKeepEachOthersValues()
    {
        // The helper is this same test binary; its folder comes from a path defined at build time.
        const QString helper = QStringLiteral(NUVO_BINARY_DIR "/tests/test_registry");
        QList<QProcess *> writers;
        for (int i = 0; i < 2; ++i) {
            auto *process = new QProcess(this);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The writer number gives each process names of its own (W0_n or W1_n), and the file
            // variable points both processes at this slot's user hive.
            env.insert(QStringLiteral("NUVO_REGISTRY_WRITER"), QString::number(i));
            env.insert(QStringLiteral("NUVO_REGISTRY_FILE"), userFile());
            process->setProcessEnvironment(env);
            process->start(helper, {});
            writers << process;
        }
        // Each writer gets up to 60 seconds to finish.
        for (QProcess *process : writers)
            QVERIFY(process->waitForFinished(60000));
        // All 80 names must be present. A write that read the file, changed it and saved it over
        // the other process's work would lose some of them.
        IniRegistryStore store(userFile(), machineFile());
        for (int writer = 0; writer < 2; ++writer) {
            for (int n = 0; n < 40; ++n) {
                QString value;
                QVERIFY(store.readValue(RegistryHive::CurrentUser,
                                        QStringLiteral("SOFTWARE\\Veltrix\\Race"),
                                        QStringLiteral("W%1_%2").arg(writer).arg(n),
                                        &value));
            }
        }
    }
};

// Run as a writer process by the concurrency test.
static int runRegistryWriter()
{
    // The machine hive lies under a folder that does not exist; only the user hive is written.
    IniRegistryStore store(qEnvironmentVariable("NUVO_REGISTRY_FILE"),
                           QStringLiteral("/nonexistent/m.ini"));
    const QString writer = qEnvironmentVariable("NUVO_REGISTRY_WRITER");
    for (int n = 0; n < 40; ++n) {
        QString error;
        // The writer stops at its first failed write and exits with 1.
        if (!store.writeValue(RegistryHive::CurrentUser,
                              QStringLiteral("SOFTWARE\\Veltrix\\Race"),
                              QStringLiteral("W%1_%2").arg(writer).arg(n),
                              QStringLiteral("v"),
                              &error))
            return 1;
    }
    return 0;
}

int main(int argc, char *argv[])
{
    // This check runs before any application object exists, so in writer mode the process only
    // writes and never starts the test harness.
    if (qEnvironmentVariableIsSet("NUVO_REGISTRY_WRITER"))
        return runRegistryWriter();
    QCoreApplication app(argc, argv);
    TestRegistry test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_registry.moc"
