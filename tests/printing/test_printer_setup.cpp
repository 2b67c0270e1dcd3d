/*
 * Tests for stored printer set-ups: a blob made of a device mode followed by a trailer of
 * kTrailerSize bytes, which together carry the margins, a format tag and the printer name.
 * WritePrinterSetupBlob builds the blobs, and ReadPrinterSetupBlob and
 * TRDPrinterSetupDialog::ApplyPrinterSetup read them back, including the older tagless ANSI
 * layout, which the reader widens. Further tests cover the dialog's choice among installed
 * printers, copying a device mode into a QPrinter and back, and saving and loading set-ups per
 * workstation path and set-up name on each database backend. Most tests inject the installed
 * printers through setInstalledPrinters, so the machine's own list does not change the outcome.
 */
#include "printing/printer_setup_blob.h"
#include "printing/printer_setup_dialog.h"

#include "core/messages.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "database/vx_ado_query.h"
#include "platform/codepages.h"
#include "support/test_databases.h"

#include <QLoggingCategory>
#include <QPrinterInfo>
#include <QTest>
#include <QtEndian>

namespace {

// The set-up name under which the database test saves and loads its row.
const QString kSetupName = QStringLiteral("kvittoskrivare.prn");
// In C++ this is two backslashes, KIOSK, a single quote and 1, so the stored user path needs its
// quote handled in SQL. The load with "kiosk'%" must still find this row.
const QString kUserPath = QStringLiteral("\\\\KIOSK'1");

// A device mode with orientation, paper size, copies and duplex all flagged as set. The values are
// the ones blobRoundTrip reads back.
DeviceModeFields a4Portrait(const QString &deviceName)
{
    DeviceModeFields mode;
    mode.deviceName = deviceName;
    mode.fields = DeviceModeFields::Orientation | DeviceModeFields::PaperSize
                  | DeviceModeFields::Copies | DeviceModeFields::Duplex;
    mode.orientation = 1;
    mode.paperSize = 9; // A4
    mode.copies = 1;
    mode.duplex = 1;
    return mode;
}

// The default margins 500, 500, 1000 and 1000 are the values blobRoundTrip expects, so only
// choosesInstalledPrinter passes its own.
QByteArray setupBlob(const QString &printerName,
                     const QString &deviceName,
                     int left = 500,
                     int right = 500,
                     int top = 1000,
                     int bottom = 1000)
{
    return WritePrinterSetupBlob(
            WriteDeviceMode(a4Portrait(deviceName)), left, right, top, bottom, printerName);
}

// The ANSI device mode of set-ups written before the format tag, with driver-private bytes.
QByteArray ansiDeviceMode(const QByteArray &deviceName,
                          qint16 orientation,
                          qint16 paperSize,
                          const QByteArray &extra)
{
    // Zero-filled, so every field not written below reads as zero, and so does the byte after the
    // device name.
    QByteArray mode(PrinterSetupBlob::kDeviceModeASize, '\0');
    // At most 31 bytes of the name are copied. A longer name is cut short.
    std::copy_n(deviceName.constData(), std::min<qsizetype>(deviceName.size(), 31), mode.data());
    // Offset 36 holds the structure's own size in the ANSI layout. The wide layout has its size at
    // 68, as olderSetupIsWidened checks.
    qToLittleEndian<quint16>(PrinterSetupBlob::kDeviceModeASize, mode.data() + 36);
    // Offset 38 holds the count of driver-private bytes that follow the structure.
    // damagedBlobs_data sets it to 3000 to point past the end.
    qToLittleEndian<quint16>(quint16(extra.size()), mode.data() + 38);
    // The field mask marks only orientation and paper size as set, so copies and duplex stay
    // unflagged.
    qToLittleEndian<quint32>(DeviceModeFields::Orientation | DeviceModeFields::PaperSize,
                             mode.data() + 40);
    qToLittleEndian<qint16>(orientation, mode.data() + 44);
    qToLittleEndian<qint16>(paperSize, mode.data() + 46);
    // Six characters of the form name, with no terminator written. The rest of the buffer is
    // already zero, and the reader's formName comes back as "Letter".
    std::copy_n("Letter", 6, mode.data() + 70);
    // The driver-private bytes sit right after the fixed-size part, which is where the reader's
    // extra count points.
    return mode + extra;
}

// The margins 100, 200, 300 and 400 differ from setupBlob's defaults, so olderSetupIsWidened can
// tell it read this trailer. It checks marginBottom 400.
QByteArray oldFormatBlob(const QByteArray &deviceMode, const QString &printerName)
{
    // WritePrinterSetupBlob takes any device mode bytes, so the ANSI structure passes through
    // unchanged. Only the tag written at deviceMode.size() + 16 is replaced below.
    QByteArray blob = WritePrinterSetupBlob(deviceMode, 100, 200, 300, 400, printerName);
    // No tag: the 10 bytes of the tag are whatever the old writer left there.
    std::fill_n(blob.data() + deviceMode.size() + 16, 10, ' ');
    // With spaces where "VERSION:02" stood, hasVersionTag() is false and the reader treats the
    // device mode as the ANSI layout.
    return blob;
}

} // namespace

// The class uses QTEST_MAIN rather than the GUI-less variant, because QPrinter needs a GUI
// application object.
class TestPrinterSetup : public QObject
{
    Q_OBJECT

private:
    // One TestDatabases for all rows of the database test. Each row picks its backend and clears
    // the tables first.
    TestDatabases m_databases{QStringLiteral("printer_setup")};

private slots:
    void initTestCase()
    {
        LanguageLoaded = false;
        // Turns off info-level output for the matching logging categories so the test log stays
        // short.
        QLoggingCategory::setFilterRules(QStringLiteral("nuvo.*.info=false"));
    }

    void blobRoundTrip()
    {
        const QByteArray blob = setupBlob(QStringLiteral("Kvitto Skrivare Ö"),
                                          QStringLiteral("Kvitto Skrivare Ö"));
        // A written blob is always the wide device mode plus the trailer. The driver-private part
        // is empty here.
        QCOMPARE(blob.size(), PrinterSetupBlob::kDeviceModeWSize + PrinterSetupBlob::kTrailerSize);
        // The format tag sits 16 bytes into the trailer. oldFormatBlob overwrites these same ten
        // bytes.
        QCOMPARE(blob.mid(PrinterSetupBlob::kDeviceModeWSize + 16, 10), QByteArray("VERSION:02"));
        QString error;
        const auto setup = ReadPrinterSetupBlob(blob, &error);
        QVERIFY2(setup, qPrintable(error));
        QCOMPARE(setup->marginLeft, 500);
        QCOMPARE(setup->marginRight, 500);
        QCOMPARE(setup->marginTop, 1000);
        QCOMPARE(setup->marginBottom, 1000);
        // The name holds a non-ASCII letter, so this checks that the name is stored without loss
        // in both the trailer and the device mode.
        QCOMPARE(setup->printerName, QStringLiteral("Kvitto Skrivare Ö"));
        const DeviceModeFields fields = setup->fields();
        QCOMPARE(fields.deviceName, QStringLiteral("Kvitto Skrivare Ö"));
        QCOMPARE(fields.paperSize, qint16(9));
        QCOMPARE(fields.orientation, qint16(1));
    }

    void olderSetupIsWidened()
    {
        const QByteArray extra("DRIVERPRIVATE", 13);
        const QByteArray blob = oldFormatBlob(ansiDeviceMode("HP LaserJet 4", 2, 11, extra),
                                              QStringLiteral("HP LaserJet 4"));
        QString error;
        const auto setup = ReadPrinterSetupBlob(blob, &error);
        QVERIFY2(setup, qPrintable(error));
        QVERIFY(!setup->hasVersionTag());
        // Widening grows only the fixed part, from the ANSI to the wide size. The 13
        // driver-private bytes are carried over behind it.
        QCOMPARE(setup->deviceMode.size(), PrinterSetupBlob::kDeviceModeWSize + extra.size());
        // The size field at offset 68 of the widened mode is rewritten to the wide size, not
        // copied from the ANSI size at 36.
        QCOMPARE(qFromLittleEndian<quint16>(setup->deviceMode.constData() + 68),
                 quint16(PrinterSetupBlob::kDeviceModeWSize));
        QCOMPARE(setup->deviceMode.right(extra.size()), extra);
        const DeviceModeFields fields = setup->fields();
        QCOMPARE(fields.deviceName, QStringLiteral("HP LaserJet 4"));
        QCOMPARE(fields.orientation, qint16(2));
        QCOMPARE(fields.paperSize, qint16(11));
        QCOMPARE(fields.formName, QStringLiteral("Letter"));
        QCOMPARE(setup->marginBottom, 400);
    }

    void damagedBlobs_data()
    {
        QTest::addColumn<QByteArray>("blob");
        // Every damaged row is derived from a valid blob for printer "P", so each row breaks
        // exactly one thing.
        const QByteArray good = setupBlob(QStringLiteral("P"), QStringLiteral("P"));
        QTest::addRow("one byte") << QByteArray(1, 'x');
        // Zero bytes one short of a valid length are still rejected.
        QTest::addRow("1015 bytes") << QByteArray(1015, '\0');
        // The trailer on its own, with no device mode in front of it.
        QTest::addRow("trailer without device mode") << good.right(PrinterSetupBlob::kTrailerSize);
        QByteArray pastEnd = good;
        // Offset 70 of the wide layout is the driver-private count. Claiming 400 bytes the blob
        // does not have must fail the read.
        qToLittleEndian<quint16>(400, pastEnd.data() + 70); // driver-private bytes it does not hold
        QTest::addRow("driver extra past the end") << pastEnd;
        QByteArray sizePastEnd = good;
        // The wide size field claims 65535 bytes, far beyond the blob.
        qToLittleEndian<quint16>(0xFFFF, sizePastEnd.data() + 68);
        QTest::addRow("size past the end") << sizePastEnd;
        QByteArray oldPastEnd
                = oldFormatBlob(ansiDeviceMode("P", 1, 9, QByteArray()), QStringLiteral("P"));
        // The same check for the ANSI layout, through its extra count at offset 38.
        qToLittleEndian<quint16>(3000, oldPastEnd.data() + 38);
        QTest::addRow("older format, extra past the end") << oldPastEnd;
        // A 20-byte device mode with no tag is too short to be an ANSI structure.
        QTest::addRow("older format, too short")
                << oldFormatBlob(QByteArray(20, 'x'), QStringLiteral("P"));
    }
    void damagedBlobs()
    {
        QFETCH(QByteArray, blob);
        QString error;
        // The reader signals damage by an empty result and always fills in the error text.
        QVERIFY(!ReadPrinterSetupBlob(blob, &error));
        QVERIFY(!error.isEmpty());

        // Collects the message boxes raised while the dialog works, the same recorder the other
        // tests read through boxes().
        MessageRecorder messages;
        TRDPrinterSetupDialog dialog;
        dialog.setInstalledPrinters([] { return QStringList{QStringLiteral("P")}; });
        // "P" is installed, so the exception comes from the damaged blob and not from a missing
        // printer.
        QVERIFY_THROWS_EXCEPTION(SuiteError, dialog.ApplyPrinterSetup(blob));
    }

    // The name check and the choice of printer, against a list of installed printers.
    void choosesInstalledPrinter_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("chosen"); // empty: the printer stays as it was
        QTest::addColumn<bool>("notice");

        // Two installed printers, so a match has to pick the right one and not merely the only
        // one.
        const QStringList two{QStringLiteral("Kontor"), QStringLiteral("NuvoPDF")};
        QTest::addRow("same name") << two << "NuvoPDF"
                                   << "NuvoPDF" << true << "NuvoPDF" << false;
        // The stored name is trimmed and compared ignoring case, and the installed spelling is the
        // one chosen.
        QTest::addRow("case and blanks") << two << "  nuvopdf "
                                         << "nuvopdf" << true << "NuvoPDF" << false;
        // ApplyPrinterSetup returns true yet changes no printer, and raises no notice. A stored
        // name that is only the start of an installed one is not taken as a match here.
        QTest::addRow("shorter part of the name")
                << QStringList{QStringLiteral("NuvoPDF")} << "Nuvo"
                << "Other" << true << "" << false;
        // Both names are cut short and the device name ends in a blank. The full installed name is
        // chosen anyway.
        QTest::addRow("device name of a long printer name")
                << QStringList{QStringLiteral("Receptionens skrivare på plan två")}
                << "Receptionens skrivare på plan"
                << "Receptionens skrivare på plan " << true << "Receptionens skrivare på plan två"
                << false;
        // An unknown printer gives false and exactly one notice box. The current printer stays as
        // it was.
        QTest::addRow("not installed") << two << "Borttagen"
                                       << "Borttagen" << false << "" << true;
        QTest::addRow("no printers") << QStringList() << "NuvoPDF"
                                     << "NuvoPDF" << false << "" << true;
    }
    // Each row applies margins 1, 2, 3 and 4. The checks on MarginLeft and MarginBottom hold for
    // every row, so margins are applied even when no printer is found.
    void choosesInstalledPrinter()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, storedName);
        QFETCH(QString, deviceName);
        QFETCH(bool, result);
        QFETCH(QString, chosen);
        QFETCH(bool, notice);

        MessageRecorder messages;
        TRDPrinterSetupDialog dialog;
        dialog.setInstalledPrinters([installed] { return installed; });
        QCOMPARE(dialog.ApplyPrinterSetup(setupBlob(storedName, deviceName, 1, 2, 3, 4)), result);
        QCOMPARE(dialog.currentPrinterName(), chosen);
        QCOMPARE(dialog.MarginLeft, 1);
        QCOMPARE(dialog.MarginBottom, 4);
        QCOMPARE(messages.boxes().size(), notice ? 1 : 0);
        // The notice names the stored printer trimmed of blanks, as in the "case and blanks" row.
        if (notice)
            QCOMPARE(messages.lastText(),
                     QStringLiteral(
                             "Den valda skrivaren %1 kunde inte hittas i listan med skrivare!")
                             .arg(storedName.trimmed()));
    }

    void deviceModeIsAppliedToPrinter()
    {
        // A default QPrinter with no printer chosen, so only ApplyDeviceMode decides the values
        // checked below.
        QPrinter printer;
        DeviceModeFields mode;
        mode.fields = DeviceModeFields::Orientation | DeviceModeFields::PaperSize
                      | DeviceModeFields::Copies | DeviceModeFields::Duplex;
        // Orientation 2 is expected back as Landscape, and the same number comes back from
        // DeviceModeOf.
        mode.orientation = 2;
        mode.paperSize = 11; // A5
        mode.copies = 3;
        mode.duplex = 2;
        ApplyDeviceMode(printer, mode);
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
        QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::A5);
        QCOMPARE(printer.copyCount(), 3);

        // DeviceModeOf reads the printer back into device-mode numbers, so the round trip gives
        // the same three values. Duplex is set but not compared.
        const DeviceModeFields back = DeviceModeOf(printer);
        QCOMPARE(back.orientation, qint16(2));
        QCOMPARE(back.paperSize, qint16(11));
        QCOMPARE(back.copies, qint16(3));
    }

    // Stored set-ups in the database, on every database the kiosk runs on.
    void database_data() { TestDatabases::addBackendRows(); }
    // Runs once per backend row. Backends that cannot be reached are skipped with the reason
    // TestDatabases gives.
    void database()
    {
        QFETCH(TestBackend, backend);
        if (!m_databases.available(backend))
            QSKIP(qPrintable(m_databases.unavailableReason()));
        m_databases.clearTables(backend);
        auto connection = m_databases.open(backend, QStringLiteral("Setups"));
        const QStringList installed{QStringLiteral("NuvoPDF")};

        // The writer stores the current printer's set-up for a workstation whose name holds a
        // quote.
        {
            // The writer lives in its own scope, so the load below uses a fresh dialog and nothing
            // is left over from saving.
            TRDPrinterSetupDialog writer;
            writer.setConnection(connection.get());
            writer.setInstalledPrinters([installed] { return installed; });
            writer.setCurrentPrinter(QStringLiteral("NuvoPDF"));
            writer.printer().setPageSize(QPageSize(QPageSize::A5));
            writer.MarginLeft = 500;
            writer.MarginRight = 500;
            writer.MarginTop = 1000;
            writer.MarginBottom = 1000;
            writer.SavePrinterSettingsToDB(kUserPath, kSetupName);
            // The second save must replace the first row, since the count below expects exactly
            // one row.
            writer.SavePrinterSettingsToDB(kUserPath, kSetupName); // in place of the first
        }
        // The self-assignment changes nothing, but exec returns the number of rows it touched,
        // which serves as a row count for the table. The same trick is used after each later step.
        QCOMPARE(m_databases.exec(
                         backend,
                         QStringLiteral("UPDATE PRINTERSETTINGS SET SKRIVARFIL = SKRIVARFIL")),
                 1);

        // Each call makes its own recorder, with the answer given to the next question box, and
        // its own dialog. The tuple returns what the checks need: two margins, the box count, the
        // chosen printer and the paper size.
        const auto load = [&](const QString &userpath, int answer, bool *result) {
            MessageRecorder messages;
            messages.setNextAnswer(answer);
            TRDPrinterSetupDialog dialog;
            dialog.setConnection(connection.get());
            dialog.setInstalledPrinters([installed] { return installed; });
            *result = dialog.LoadPrinterSettingsFromDB(userpath, kSetupName, true);
            // A read of its own leaves no transaction open behind it.
            *result = *result && !connection->InTransaction();
            return std::make_tuple(dialog.MarginLeft,
                                   dialog.MarginTop,
                                   messages.boxes().size(),
                                   dialog.currentPrinterName(),
                                   dialog.printer().pageLayout().pageSize().id());
        };
        bool loaded = false;
        // The answer mrNo is never asked for here, because a found and installed printer raises no
        // question.
        auto [left, top, boxes, name, paper] = load(kUserPath, mrNo, &loaded);
        QVERIFY(loaded);
        QCOMPARE(left, 500);
        QCOMPARE(top, 1000);
        QCOMPARE(boxes, 0);
        QCOMPARE(name, QStringLiteral("NuvoPDF"));
        QCOMPARE(paper, QPageSize::A5);

        // Lower case and a % wildcard still find the row saved under the exact path.
        std::tie(left, top, boxes, name, paper)
                = load(QStringLiteral("\\\\kiosk'%"), mrNo, &loaded);
        QVERIFY2(loaded, "a user path with % is searched with LIKE");
        std::tie(left, top, boxes, name, paper)
                = load(QStringLiteral("\\\\KIOSK'2"), mrNo, &loaded);
        // A path with no row gives false quietly, with no box at all.
        QVERIFY(!loaded);
        QCOMPARE(boxes, 0);

        // A set-up naming a printer that is gone: kept when the answer is yes, deleted on no.
        m_databases.exec(backend,
                         QStringLiteral("UPDATE PRINTERSETTINGS SET SKRIVARDATA = :data"),
                         {{QStringLiteral("data"),
                           setupBlob(QStringLiteral("Borttagen"), QStringLiteral("Borttagen"))}});
        // The row now names a printer that is not installed. With the answer yes, the load still
        // returns false but the row is kept.
        std::tie(left, top, boxes, name, paper) = load(kUserPath, mrYes, &loaded);
        QVERIFY(!loaded);
        QCOMPARE(boxes, 2); // the printer is not listed; keep it?
        QCOMPARE(m_databases.exec(
                         backend,
                         QStringLiteral("UPDATE PRINTERSETTINGS SET SKRIVARFIL = SKRIVARFIL")),
                 1);
        // With the answer no, the same load deletes the row, and the count drops to 0.
        std::tie(left, top, boxes, name, paper) = load(kUserPath, mrNo, &loaded);
        QVERIFY(!loaded);
        QCOMPARE(m_databases.exec(
                         backend,
                         QStringLiteral("UPDATE PRINTERSETTINGS SET SKRIVARFIL = SKRIVARFIL")),
                 0);

        // A damaged set-up: the error box, false, and the row is kept for the staff to look at.
        m_databases.exec(
                backend,
                QStringLiteral("INSERT INTO PRINTERSETTINGS (USERPATH, SKRIVARFIL, SKRIVARDATA) "
                               "VALUES (:u, :f, :d)"),
                {{QStringLiteral("u"), kUserPath},
                 {QStringLiteral("f"), kSetupName},
                 {QStringLiteral("d"), QByteArray(300, 'x')}});
        // No installed printers are set on this dialog. The blob fails to read before any printer
        // is looked up.
        MessageRecorder messages;
        TRDPrinterSetupDialog dialog;
        dialog.setConnection(connection.get());
        QVERIFY(!dialog.LoadPrinterSettingsFromDB(kUserPath, kSetupName, true));
        // Ends any transaction the failed load left on the shared connection before the row is
        // counted.
        connection->RollbackQuietly();
        QCOMPARE(messages.boxes().size(), 1);
        // Damage gets an "Error" caption, unlike the question boxes about a missing printer.
        QCOMPARE(messages.boxes().first().caption, QStringLiteral("Error"));
        QVERIFY(messages.lastText().startsWith(
                QStringLiteral("Error loading printer settings from database!\n\n")));
        QCOMPARE(m_databases.exec(
                         backend,
                         QStringLiteral("UPDATE PRINTERSETTINGS SET SKRIVARFIL = SKRIVARFIL")),
                 1);
    }

    // The writer on the CUPS printer the test script set up, read back the way the kiosk does.
    void installedCupsPrinter()
    {
        // Only runs where the environment names a CUPS queue. Otherwise it is skipped, so the
        // suite also passes without a print system.
        const QString queue = qEnvironmentVariable("NUVO_TEST_CUPS_PRINTER");
        if (queue.isEmpty())
            QSKIP("no CUPS printer (scripts/test.sh starts one)");
        QVERIFY(QPrinterInfo::availablePrinterNames().contains(queue));
        TRDPrinterSetupDialog writer;
        writer.setCurrentPrinter(queue);
        writer.printer().setPageOrientation(QPageLayout::Landscape);
        // The blob is taken from the live printer's state, so it reflects the orientation set just
        // above.
        const QByteArray blob = writer.CurrentPrinterSetup();

        MessageRecorder messages;
        // The reader has no injected list and looks in the system's own printers, where the queue
        // was just found.
        TRDPrinterSetupDialog reader;
        QVERIFY(reader.ApplyPrinterSetup(blob));
        QCOMPARE(reader.printer().printerName(), queue);
        QCOMPARE(reader.printer().pageLayout().orientation(), QPageLayout::Landscape);
        QCOMPARE(messages.boxes().size(), 0);
    }
};

QTEST_MAIN(TestPrinterSetup)
#include "test_printer_setup.moc"
