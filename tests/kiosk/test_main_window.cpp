/*
 * Tests the kiosk's main window and the KioskStartup steps that prepare it: clock, logo, visual
 * style, clinic number, language and button texts. Before each test, init makes a new temporary
 * folder the working directory and installs an INI-backed registry store in it. Each test builds a
 * fresh form, runs one or more startup steps on it, then checks the widgets, the stored settings
 * and any message boxes shown. Data-driven tests list their cases in the matching _data slot, and
 * QTest runs the test once per row.
 */
#include "controls/ds_fancy_button.h"
#include "core/clock.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/registry.h"
#include "core/translation.h"
#include "kiosk/entry_display.h"
#include "kiosk/kiosk_startup.h"
#include "kiosk/kiosk_state.h"
#include "kiosk/logo.h"
#include "kiosk/main_window.h"
#include "platform/linux/ini_registry_store.h"
#include "platform/remote_session.h"
#include "support/fixed_clock.h"
#include "ui/visual_styles.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Runs each test in a fresh working folder with registry hives of its own.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // Holds the logo files, the language file and both INI hives; each init replaces it, and
    // destroying the previous QTemporaryDir removes that folder and its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Installed as the global registry store in init; cleanup unsets it before the next init
    // replaces this object, so the global never points at a deleted store.
    std::unique_ptr<platform::IniRegistryStore> m_store;
    // Taken when the test object is built, before any init changes directory, so cleanup can
    // always go back to the folder the run started in.
    QString m_startFolder = QDir::currentPath();

    // Qt writes no GIF files: a GIF logo is the animated one from the test data.
    void writePicture(const QString &name, const char *format, QColor colour)
    {
        if (name.endsWith(QLatin1String(".gif"))) {
            QVERIFY(QFile::copy(QStringLiteral(NUVO_TEST_DATA_DIR "/kiosk/animated.gif"),
                                m_dir->filePath(name)));
            return;
        }
        // Other names are saved with the format taken from the extension, e.g. "logo.bmp" as
        // "bmp", as a 40x20 image of one colour.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(colour);
        // A failed QVERIFY here returns only from this helper; the calling test goes on and is
        // still marked as failed.
        QVERIFY(image.save(m_dir->filePath(name), format));
    }
    void writeBytes(const QString &name, const QByteArray &bytes)
    {
        // Writes the bytes unchanged, so the damaged picture and the language file's single-byte
        // letters reach the disk exactly as given.
        QFile file(m_dir->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    // The working directory is switched before the store and current path are set, so relative
    // lookups such as the logo search through QDir::current() see only this test's files.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(m_dir->path());
        m_store = std::make_unique<platform::IniRegistryStore>(
                m_dir->filePath(QStringLiteral("u.ini")), m_dir->filePath(QStringLiteral("m.ini")));
        SetRegistryStore(m_store.get());
        InitCurrentPathFrom(m_dir->path());
        // Resetting to the Windows look gives styleAtStart a known starting point: an unknown
        // stored name is expected to leave "Windows" active.
        VisualStyles::switchTo(VisualStyles::kWindows);
        // LanguageLoaded is a global flag; clearing it stops a language loaded in one test from
        // affecting the next.
        LanguageLoaded = false;
    }
    void cleanup()
    {
        QDir::setCurrent(m_startFolder);
        SetRegistryStore(nullptr);
        // Clears any remote session a test may have installed, so the next test starts without
        // one.
        platform::RemoteSession::setCurrent(nullptr);
    }

    void componentsByName()
    {
        TForm1 form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Zentra Nuvo"));
        QCOMPARE(form.size(), TForm1::kDesignSize);
        for (const char *name :
             {"Panel1",           "Panel7",         "wwDBRichEdit1",  "Panel6",
              "Image1",           "ComboBox1",      "ComboBox2",      "ComboBox3",
              "Panel2",           "panKlocka",      "wwDBRichEdit2",  "Memo1",
              "Panel12",          "Panel3",         "Panel4",         "Memo2",
              "Panel8",           "ListBox1",       "DsFancyButton1", "Panel10",
              "ListBox2",         "DsFancyButton2", "DsFancyButton3", "wwDBRichEdit3",
              "cutnpasterichedit"}) {
            // findChild searches recursively, so a widget nested inside a panel still counts; the
            // name is passed as the failure message.
            QVERIFY2(form.findChild<QObject *>(QLatin1String(name)), name);
        }
        // Whatever way text comes in, the entry keeps to twelve digits.
        QVERIFY(qobject_cast<EntryDisplay *>(form.entryDisplay));
        QCOMPARE(form.ComboBox1->count(), 24);
        QCOMPARE(form.ComboBox1->itemText(0), QStringLiteral("06"));
        QCOMPARE(form.ComboBox1->itemText(23), QStringLiteral("05"));
        QCOMPARE(form.ComboBox3->count(), 12);
        QCOMPARE(form.ComboBox3->itemText(11), QStringLiteral("55"));
        // Timer1Timer is the handler clockAtFivePastNine calls to move the shown time on by one
        // minute, which matches this 60-second interval.
        QCOMPARE(form.Timer1->interval(), 60000);
        QCOMPARE(form.Timer2->interval(), 1000);
        QCOMPARE(form.Timer3->interval(), 1);
    }

    void clockAtFivePastNine()
    {
        TForm1 form;
        FixedClock clock(QDateTime(QDate(2026, 12, 12), QTime(9, 5, 40)));
        // While this object lives, time read through the core clock comes from the fixed clock, so
        // the displayed minute is known.
        ScopedClock scoped(clock);
        KioskStartup(form).ClockStep();
        // 09:05:40 is shown as 09:05: the seconds are dropped, not rounded up.
        QCOMPARE(form.panKlocka->text(), QStringLiteral("Klockan är:  09:05"));
        // Moves the clock to 09:06:40; the timer handler must show the new minute without another
        // startup step.
        clock.advanceSecs(60);
        form.Timer1Timer();
        QCOMPARE(form.panKlocka->text(), QStringLiteral("Klockan är:  09:06"));
    }

    void logoOrder_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("damaged");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("message");
        QTest::addRow("none") << QStringList() << "" << false << false;
        // With both files present FindLogoFile picks logo.jpg, the first listed, so JPEG is
        // searched before PNG.
        QTest::addRow("jpg before png")
                << QStringList{"logo.jpg", "logo.png"} << "" << true << false;
        QTest::addRow("bmp alone") << QStringList{"logo.bmp"} << "" << true << false;
        QTest::addRow("gif alone") << QStringList{"logo.gif"} << "" << true << false;
        // The damaged jpg is still the file chosen, and the fine png is not tried instead: nothing
        // is shown and exactly one message box appears.
        QTest::addRow("damaged jpg, fine png")
                << QStringList{"logo.png"} << "logo.jpg" << false << true;
    }
    void logoOrder()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, damaged);
        QFETCH(bool, shown);
        QFETCH(bool, message);
        for (const QString &name : std::as_const(present))
            writePicture(name, name.section(QLatin1Char('.'), 1).toLatin1().constData(), Qt::red);
        if (!damaged.isEmpty())
            writeBytes(damaged, QByteArray("\xff\xd8\xff\xe0 broken", 11));
        // The expected choice is the damaged name when there is one, else the first file listed;
        // with no files at all the search is not checked.
        if (!present.isEmpty() || !damaged.isEmpty())
            QCOMPARE(FindLogoFile(QDir::current()), damaged.isEmpty() ? present.first() : damaged);

        // Records each message box shown while it lives, so the test can count them instead of
        // blocking on a dialog.
        MessageRecorder recorder;
        TForm1 form;
        KioskStartup(form).LogoStep();
        // isVisibleTo is used because the form is never shown, and isVisible would then be false
        // for every child.
        QCOMPARE(form.Panel6->isVisibleTo(&form), shown);
        QCOMPARE(form.Image1->hasPicture(), shown);
        QCOMPARE(recorder.boxes().size(), message ? 1 : 0);
        if (message)
            QVERIFY(recorder.lastText().startsWith(
                    QStringLiteral("Det gick inte att ladda logon!\r\r")));
    }

    void animatedGifPlays()
    {
        const QString source = QStringLiteral(NUVO_TEST_DATA_DIR "/kiosk/animated.gif");
        QVERIFY(QFile::copy(source, m_dir->filePath(QStringLiteral("logo.gif"))));
        TForm1 form;
        KioskStartup(form).LogoStep();
        QVERIFY(form.Image1->isAnimated());
    }

    // The first start writes the default name back to the registry; an unknown name leaves the
    // look unchanged and keeps the stored value as it was.
    void styleAtStart_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("storedAfter");
        QTest::addRow("first start") << QString() << "Amethyst Kamri"
                                     << "Amethyst Kamri";
        QTest::addRow("later start") << "Luna"
                                     << "Luna"
                                     << "Luna";
        QTest::addRow("unknown name keeps the look") << "Nonesuch"
                                                     << "Windows"
                                                     << "Nonesuch";
    }
    void styleAtStart()
    {
        QFETCH(QString, stored);
        QFETCH(QString, active);
        QFETCH(QString, storedAfter);
        // An empty value means the setting is left missing, which is the first-start case.
        if (!stored.isEmpty())
            WriteSetting(QStringLiteral("KlientSettings"), QStringLiteral("Style"), stored);
        TForm1 form;
        // The style list is filled before the style is applied, each step run by its own
        // KioskStartup on the same form.
        KioskStartup(form).FillStyleListStep();
        KioskStartup(form).ApplyStyleStep();
        QCOMPARE(VisualStyles::activeName(), active);
        QCOMPARE(ReadSetting(QStringLiteral("KlientSettings"), QStringLiteral("Style")),
                 storedAfter);
        QCOMPARE(form.ComboBox2->itemText(0), QStringLiteral("Windows"));
        QCOMPARE(form.ComboBox2->count(), 28);
        // The combo box follows the active look, so for an unknown name it shows "Windows", not
        // the stored name.
        QCOMPARE(form.ComboBox2->currentText(), active);
    }

    void clinicNumberFromRegistry_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("refused");
        // Missing and "-1" both give no clinic without a warning; "12 " is trimmed to "12".
        QTest::addRow("missing") << QString() << "" << false;
        QTest::addRow("minus one") << "-1"
                                   << "" << false;
        QTest::addRow("clinic 3") << "3"
                                  << "3" << false;
        QTest::addRow("clinic 12, a blank after it") << "12 "
                                                     << "12" << false;
        QTest::addRow("junk") << QStringLiteral("clinic \uFFFD\uFFFD\uFFFD(") << "" << true;
        QTest::addRow("negative") << "-5"
                                  << "" << true;
        QTest::addRow("a name instead") << "Norrby"
                                        << "" << true;
        QTest::addRow("digits and more") << "3;DROP"
                                         << "" << true;
    }
    void clinicNumberFromRegistry()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(bool, refused);
        // NeedsAttention is a single shared instance, so a flag raised by an earlier row is
        // cleared first.
        NeedsAttention::instance().reset();
        if (!stored.isEmpty())
            WriteSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik"), stored);
        TForm1 form;
        // Must be registered before the step logs; QTest also fails the test if the expected
        // warning never comes.
        if (refused)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral(
                                         "Nuvo/CurrentKlinik .* is not a clinic number")));
        KioskStartup(form).ClinicNumberStep();
        QCOMPARE(CurrentKlinikNr(), expected);
        QCOMPARE(NeedsAttention::instance().isRaised(Attention::kClinicNumberInvalid), refused);
        // The clinic number is appended to the section name, e.g. "ZENTRATEXTSETTINGS" and "12"
        // give "ZENTRATEXTSETTINGS12"; with no valid number the bare name is used.
        QCOMPARE(PerKlinikSection(QStringLiteral("ZENTRATEXTSETTINGS")),
                 QStringLiteral("ZENTRATEXTSETTINGS") + expected);
    }

    void versionNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        // Non-digits are dropped and the digits joined: "4.50.0" gives 4500 and "v4.6b" gives 46.
        QTest::addRow("program") << "4.50.0" << 4500;
        QTest::addRow("letters dropped") << "v4.6b" << 46;
    }
    void versionNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(VersionNumber(text), number);
        QCOMPARE(VersionNumber(ProgramVersionText()), 4500);
    }

    void languageTranslatesWindowAndButtons()
    {
        // Lines end in CR LF and hold source and translation separated by a semicolon; the letters
        // outside ASCII are written as single bytes.
        writeBytes(QStringLiteral("english.txt"),
                   QByteArray("Head\r\nKlockan \xe4r:;Time:\r\nAvbryt;Cancel\r\nV\xe4lj "
                              "klinik;Choose clinic\r\n"));
        WriteSetting(QStringLiteral("LanguageFile"),
                     QStringLiteral("Language"),
                     QStringLiteral("english.txt"));
        TForm1 form;
        // The language is loaded before the clock and button steps, so their texts are translated
        // as they are set.
        KioskStartup(form).LanguageStep();
        QVERIFY(LanguageLoaded);
        KioskStartup(form).ClockStep();
        KioskStartup(form).TranslateButtonsStep();
        // Only the label part is replaced; the two spaces before the time stay.
        QVERIFY(form.panKlocka->text().startsWith(QStringLiteral("Time:  ")));
        QCOMPARE(form.DsFancyButton3->text(), QStringLiteral("Cancel"));
        QCOMPARE(form.DsFancyButton2->text(), QStringLiteral("Choose clinic"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
