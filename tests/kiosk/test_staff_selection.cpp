/*
 * Tests the staff keys of the kiosk window: F1 and F2 step through the looks in the style list
 * without wrapping, F10 opens the clinic screen listing the rows of TRKLINIK, and F11 starts a
 * port prompt on the keypad that stores the port and moves the administration listener. Before
 * every test function and every data row, init clears the SQLite tables and builds a new registry,
 * message recorder and form, with the Windows look and clinic 5. cleanup tears these down in
 * reverse order and resets the remote session, the clinic number and the look. The pure helpers
 * behind the keys (NextStyleIndex, PreviousStyleIndex, KeyedPort) are checked from data tables.
 */
#include "support/drawn_pixels.h"
#include "support/memory_registry.h"
#include "support/test_databases.h"
#include "support/test_fixtures.h"

#include "booking/settings_store.h"
#include "controls/ds_fancy_button.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/registry.h"
#include "core/translation.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/kiosk_startup.h"
#include "kiosk/kiosk_state.h"
#include "kiosk/main_window.h"
#include "kiosk/staff_selection.h"
#include "messaging/admin_channel.h"
#include "platform/remote_session.h"
#include "ui/visual_styles.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

// Staff at the kiosk's keyboard: the looks (F1, F2), the clinic screen (F10) and the
// administration port keyed on the keypad (F11).
class TestStaffSelection : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests, not before each one.
    void initTestCase() { LanguageLoaded = false; }
    void init();
    void cleanup();

    void styleIndexes_data();
    void styleIndexes();
    void keyedPort_data();
    void keyedPort();

    void stepsThroughTheLooksWithoutWrapping();
    void aPressHandedTwiceStepsOneLook();
    void keyGoesToTheWindowWhateverHasTheFocus();
    void clinicScreenListsTheClinics();
    void emptyClinicTableListsOnlyNone();
    void choosingAClinic_data();
    void choosingAClinic();
    void noRowSelectedStoresNothing();
    void cancelStoresNothing();
    void portSelectionMovesTheListener();
    void emptyEntryStoresTheDefaultPort();
    void countdownEndsThePortSelection();
    void invalidPortIsKeyedAgain();
    void portInUseIsReportedNotBoxed();
    void clinicRowsAreFingerSized();

private:
    void exec(const QString &sql, const QVariantMap &parameters = {});
    void pressKey(Qt::Key key);
    int storedPort();

    // Declared before the unique_ptr members, so it is destroyed after them: the form always goes
    // before the databases it reads.
    TestDatabases m_databases{QStringLiteral("staff_selection")};
    std::unique_ptr<MemoryRegistry> m_registry;
    std::unique_ptr<MessageRecorder> m_boxes;
    // Built again in each init, so state such as a press already counted never carries over from
    // one test to the next.
    std::unique_ptr<TForm1> m_form;
};

void TestStaffSelection::init()
{
    m_databases.clearTables(TestBackend::SQLite);
    // The registry and the recorder are created before the form is built, and cleanup resets them
    // after the form is gone.
    m_registry = std::make_unique<MemoryRegistry>();
    m_boxes = std::make_unique<MessageRecorder>();
    // The look is set before the form is built, so each test starts on the first entry of the
    // style list, which F2 cannot step back from.
    VisualStyles::switchTo(VisualStyles::kWindows);
    m_form = std::make_unique<TForm1>();
    m_form->Database2->setConnectionString(m_databases.connectionString(TestBackend::SQLite));
    m_form->Database2->Open();
    // Fills ComboBox2 with the looks; stepsThroughTheLooksWithoutWrapping expects 28 of them.
    KioskStartup(*m_form).FillStyleListStep();
    // Clinic 5 is the running kiosk's clinic: storedPort reads the ZENTRASERVERPORT5 row, and
    // choosingAClinic checks that it stays 5.
    SetCurrentKlinikNr(QStringLiteral("5"));
}

void TestStaffSelection::cleanup()
{
    m_form.reset();
    m_boxes.reset();
    m_registry.reset();
    // choosingAClinic installs a session that lives on its own stack, so clearing it here keeps a
    // dangling pointer away from later tests.
    platform::RemoteSession::setCurrent(nullptr);
    SetCurrentKlinikNr(QString());
    VisualStyles::switchTo(VisualStyles::kWindows);
}

void TestStaffSelection::exec(const QString &sql, const QVariantMap &parameters)
{
    m_databases.exec(TestBackend::SQLite, sql, parameters);
}

void TestStaffSelection::pressKey(Qt::Key key)
{
    // Calls the key handler directly, so focus and event delivery play no part; the tests that
    // need real delivery send events to a child widget instead.
    m_form->FormKeyDown(key);
}

int TestStaffSelection::storedPort()
{
    // The port is kept per clinic, in a table named ZENTRASERVERPORT followed by the clinic
    // number; the tests expect -1 here when nothing was stored.
    return m_form->Settings->GetFieldCounter(QStringLiteral("ZENTRASERVERPORT5"),
                                             QStringLiteral("NUVOADMINSOCKETPORT"));
}

void TestStaffSelection::styleIndexes_data()
{
    // Indexes are into a list of 28 looks, where -1 means no look or no step.
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("previous");
    // With nothing selected, the next look is the first one, and there is no previous look.
    QTest::addRow("none selected") << -1 << 0 << -1;
    QTest::addRow("first") << 0 << 1 << -1;
    QTest::addRow("middle") << 5 << 6 << 4;
    // Index 27 is the last of 28, so next gives -1 and does not wrap to 0.
    QTest::addRow("last") << 27 << -1 << 26;
}
void TestStaffSelection::styleIndexes()
{
    QFETCH(int, current);
    QFETCH(int, next);
    QFETCH(int, previous);
    QCOMPARE(NextStyleIndex(current, 28), next);
    QCOMPARE(PreviousStyleIndex(current), previous);
}

void TestStaffSelection::keyedPort_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("port");
    QTest::addRow("7000") << "7000" << 7000;
    // An empty or non-numeric entry gives 6668, while a keyed 0 comes back as 0 and is not
    // replaced by that default.
    QTest::addRow("empty") << "" << 6668;
    QTest::addRow("letters") << "70a" << 6668;
    QTest::addRow("zero") << "0" << 0;
}
void TestStaffSelection::keyedPort()
{
    QFETCH(QString, entry);
    QFETCH(int, port);
    QCOMPARE(KeyedPort(entry), port);
}

void TestStaffSelection::stepsThroughTheLooksWithoutWrapping()
{
    QComboBox *styles = m_form->ComboBox2;
    QCOMPARE(styles->count(), 28);
    // Pressing F2 on the first look changes nothing and shows no balloon.
    pressKey(Qt::Key_F2); // on the first look: nothing
    QCOMPARE(VisualStyles::activeName(), VisualStyles::kWindows);
    QVERIFY(m_boxes->boxes().isEmpty());

    pressKey(Qt::Key_F1);
    const QString second = styles->itemText(1);
    QCOMPARE(VisualStyles::activeName(), second);
    // The chosen look is kept under KlientSettings\Style, so it persists beyond the running
    // window.
    QCOMPARE(ReadSetting(QStringLiteral("KlientSettings"), QStringLiteral("Style")), second);
    QCOMPARE(m_boxes->boxes().size(), 1);
    // Each step shows exactly one balloon, and its text starts with the name of the new look.
    QCOMPARE(m_boxes->boxes().first().kind, MessageKind::Balloon);
    QVERIFY(m_boxes->lastText().startsWith(second));
    // The screen texts follow the look: the plain keys show.
    QVERIFY(m_form->keypad->plainKeys()[0]->isVisibleTo(m_form.get()));

    const QString last = styles->itemText(styles->count() - 1);
    // The look is changed outside the keys; F1 and F2 then step from the active look, so F1 finds
    // nothing past the last one.
    VisualStyles::switchTo(last);
    m_boxes->clear();
    pressKey(Qt::Key_F1); // on the last look: nothing
    QCOMPARE(VisualStyles::activeName(), last);
    QVERIFY(m_boxes->boxes().isEmpty());
    pressKey(Qt::Key_F2);
    QCOMPARE(VisualStyles::activeName(), styles->itemText(styles->count() - 2));
}

// The window system handed the first key after start-up to the entry twice; one press of F1
// is one look on, as the keypad shows it.
void TestStaffSelection::aPressHandedTwiceStepsOneLook()
{
    // Applies the stored look first, so the start is whatever start-up chose; the expected look is
    // found by its position in the list, one beyond the start.
    KioskStartup(*m_form).ApplyStyleStep();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->activateWindow();
    m_form->entryDisplay->setFocus();
    const QString start = VisualStyles::activeName();
    const QString next = m_form->ComboBox2->itemText(m_form->ComboBox2->findText(start) + 1);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // The same press is sent twice with no release between, as the window system did; exactly one
    // step is expected.
    QApplication::sendEvent(m_form->entryDisplay, &press);
    QApplication::sendEvent(m_form->entryDisplay, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(m_form->entryDisplay, &release);
    QCOMPARE(VisualStyles::activeName(), next);
    // The keypad is repainted in the new look: its most common colour must be that look's button
    // colour.
    const QImage keypad = m_form->keypadArea->grab().toImage();
    QCOMPARE(DominantColour(keypad, keypad.rect()),
             VisualStyles::activePalette().color(QPalette::Button));

    // The next press is a new one, even where the event reuses the same place in memory.
    QApplication::sendEvent(m_form->entryDisplay, &press);
    // After a release, the same press object counts as a new press and steps once more, from the
    // next look to the one after it.
    QApplication::sendEvent(m_form->entryDisplay, &release);
    QCOMPARE(VisualStyles::activeName(),
             m_form->ComboBox2->itemText(m_form->ComboBox2->findText(next) + 1));
}

void TestStaffSelection::keyGoesToTheWindowWhateverHasTheFocus()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->activateWindow();
    m_form->entryDisplay->setFocus();
    // The key goes to the entry widget, not to the form, yet F10 still reaches the window's
    // handler and opens the clinic screen.
    QTest::keyClick(m_form->entryDisplay, Qt::Key_F10);
    QCOMPARE(m_form->mainArea->currentWidget(), m_form->clinicScreen);
}

void TestStaffSelection::clinicScreenListsTheClinics()
{
    // The rows are inserted out of name order; the list shows them sorted by name, after the
    // "(ingen)" row at index 0.
    exec(QStringLiteral("INSERT INTO TRKLINIK (KLINIKNR, KLINIK) VALUES (7, 'Centrum'), (3, "
                        "'Berga'), (9, 'Dalby')"));
    // The stored name is in capitals but still selects "Centrum" at row 2, so the match ignores
    // case.
    WriteSetting(
            QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinikName"), QStringLiteral("CENTRUM"));
    pressKey(Qt::Key_F10);
    QListWidget *list = m_form->clinicList;
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    QCOMPARE(rows, QStringList({"(ingen)", "Berga", "Centrum", "Dalby"}));
    QCOMPARE(list->currentRow(), 2);
    QCOMPARE(m_form->mainArea->currentWidget(), m_form->clinicScreen);
}

void TestStaffSelection::emptyClinicTableListsOnlyNone()
{
    // Storing "(ingen)" as the name does not select the "(ingen)" row: the only row stays
    // unselected.
    WriteSetting(
            QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinikName"), QStringLiteral("(ingen)"));
    pressKey(Qt::Key_F10);
    QCOMPARE(m_form->clinicList->count(), 1);
    QCOMPARE(m_form->clinicList->currentRow(), -1);
}

void TestStaffSelection::choosingAClinic_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    // With one clinic, row 1 is Centrum (number 7), and row 0, "(ingen)", stands for no clinic:
    // number -1 and an empty name.
    QTest::addRow("local: Centrum") << false << 1 << 7 << "Centrum";
    QTest::addRow("local: (ingen)") << false << 0 << -1 << "";
    QTest::addRow("remote from KASSA2: Centrum") << true << 1 << 7 << "Centrum";
    QTest::addRow("remote from KASSA2: (ingen)") << true << 0 << -1 << "";
}
void TestStaffSelection::choosingAClinic()
{
    QFETCH(bool, remote);
    QFETCH(int, row);
    QFETCH(int, number);
    QFETCH(QString, name);
    // A session named KASSA2 is built for every row but is installed only for the remote rows.
    ClientSession session(QStringLiteral("KASSA2"));
    if (remote)
        platform::RemoteSession::setCurrent(&session);
    // An earlier choice, which the new one replaces.
    WriteSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik"), QStringLiteral("3"));
    WriteSetting(
            QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinikName"), QStringLiteral("Berga"));
    exec(QStringLiteral("INSERT INTO TRKLINIK (KLINIKNR, KLINIK) VALUES (7, 'Centrum')"));
    pressKey(Qt::Key_F10);
    m_form->clinicList->setCurrentRow(row);
    // DsFancyButton2 confirms the choice; its clicked signal is emitted directly, without a real
    // mouse click.
    m_form->DsFancyButton2->clicked();

    if (remote) {
        // From a remote session the choice goes into FIELDCOUNTERS under the session's name, and
        // the earlier registry value 3 is left as it was.
        QCOMPARE(m_form->Settings->GetFieldCounter(QStringLiteral("KASSA2"),
                                                   QStringLiteral("NUVO_KLINIK_NR")),
                 number);
        QCOMPARE(m_form->Settings->GetFieldCounterName(QStringLiteral("KASSA2\\NUVO_KLINIK_NAMN")),
                 name);
        QCOMPARE(ReadSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik")),
                 QStringLiteral("3"));
    } else {
        // An empty value reads as missing, so the next start has no clinic.
        QCOMPARE(ReadSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik")),
                 number < 0 ? kRegistryMissing : QString::number(number));
        // The name is removed as well when "(ingen)" is chosen.
        QCOMPARE(ReadSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinikName")),
                 name.isEmpty() ? kRegistryMissing : name);
    }
    // After the choice the keypad screen returns and shows the restart message on the keypad.
    QCOMPARE(m_form->mainArea->currentWidget(), m_form->keypadScreen);
    QVERIFY(m_form->messageBox->toPlainText().startsWith(
            QStringLiteral("Kliniken är vald.\nDu måste starta om Nuvo!")));
    QVERIFY(m_form->keypad->messageShown());
    // The running kiosk keeps its clinic until restarted.
    QCOMPARE(CurrentKlinikNr(), QStringLiteral("5"));
}

void TestStaffSelection::noRowSelectedStoresNothing()
{
    exec(QStringLiteral("INSERT INTO TRKLINIK (KLINIKNR, KLINIK) VALUES (7, 'Centrum')"));
    pressKey(Qt::Key_F10);
    // With no stored name, F10 leaves no row selected; confirming then stores nothing, keeps the
    // clinic screen open and asks for a row.
    QCOMPARE(m_form->clinicList->currentRow(), -1);
    m_form->DsFancyButton2->clicked();
    QCOMPARE(ReadSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik")),
             kRegistryMissing);
    QCOMPARE(ReadSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinikName")),
             kRegistryMissing);
    QCOMPARE(m_form->mainArea->currentWidget(), m_form->clinicScreen);
    QVERIFY(m_form->messageBox->toPlainText().startsWith(
            QStringLiteral("Välj en klinik i listan.")));
}

void TestStaffSelection::cancelStoresNothing()
{
    exec(QStringLiteral("INSERT INTO TRKLINIK (KLINIKNR, KLINIK) VALUES (7, 'Centrum')"));
    pressKey(Qt::Key_F10);
    m_form->clinicList->setCurrentRow(1);
    // DsFancyButton3 cancels: nothing is stored even with row 1 selected, and the keypad shows the
    // cancel message on a green background.
    m_form->DsFancyButton3->clicked();
    QCOMPARE(ReadSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinikName")),
             kRegistryMissing);
    QCOMPARE(m_form->mainArea->currentWidget(), m_form->keypadScreen);
    QVERIFY(m_form->messageBox->toPlainText().startsWith(QStringLiteral("Klinikval avbrutet")));
    QCOMPARE(m_form->messageBox->palette().color(QPalette::Base), QColor(0, 128, 0));
}

// F11, the port on the keypad, "Ok": stored and listened on at once, without a restart.
void TestStaffSelection::portSelectionMovesTheListener()
{
    // The channel is first opened on another free port, so the test can see it move; 7000 is used
    // when it is free.
    m_form->adminChannel->open(FreePort());
    const quint16 port = PortIsFree(7000) ? 7000 : FreePort();
    pressKey(Qt::Key_F11);
    QVERIFY(m_form->keypad->SelectingPort);
    QVERIFY(m_form->messageBox->toPlainText().startsWith(
            QStringLiteral("Välj port att arbeta mot\n\nAktiv klinik: ")));
    // The prompt starts a countdown of 20 ticks.
    QCOMPARE(m_form->keypad->countdown(), 20);
    m_form->keypad->setEntry(QString::number(port));
    // Button12Click confirms the entry; the port is stored and listened on at once.
    m_form->keypad->Button12Click();
    QCOMPARE(storedPort(), int(port));
    QVERIFY(m_form->adminChannel->isListening());
    QCOMPARE(m_form->adminChannel->port(), port);
    QVERIFY(!m_form->keypad->SelectingPort);
    QVERIFY(m_form->messageBox->toPlainText().startsWith(
            QStringLiteral("Porten är vald.\nDu behöver INTE starta om Nuvo!")));
    // Success shows no box, only the text on the keypad.
    QVERIFY2(m_boxes->boxes().isEmpty(), qPrintable(m_boxes->lastText()));
}

void TestStaffSelection::emptyEntryStoresTheDefaultPort()
{
    pressKey(Qt::Key_F11);
    // OK on an empty entry stores the default port.
    m_form->keypad->Button12Click();
    // Only what is stored is checked: a kiosk running beside the tests may hold the default
    // port, and a port held by another program is shown on a port of the test's own below.
    QCOMPARE(storedPort(), kDefaultAdminPort);
}

void TestStaffSelection::countdownEndsThePortSelection()
{
    pressKey(Qt::Key_F11);
    // Twenty ticks run the countdown out; a confirm that comes after it stores nothing.
    for (int i = 0; i < 20; ++i)
        m_form->keypad->Timer2Timer();
    QVERIFY(!m_form->keypad->SelectingPort);
    m_form->keypad->setEntry(QStringLiteral("7000"));
    m_form->keypad->Button12Click();
    QCOMPARE(storedPort(), -1);
}

// A number that is no port: the prompt comes back with its full time and an empty entry, so the
// next port keyed is not appended to the refused one.
void TestStaffSelection::invalidPortIsKeyedAgain()
{
    m_form->adminChannel->open(FreePort());
    pressKey(Qt::Key_F11);
    // One tick first, so that the check below proves the countdown was set back to its full 20.
    m_form->keypad->Timer2Timer();
    m_form->keypad->setEntry(QStringLiteral("999999"));
    m_form->keypad->Button12Click();
    QVERIFY(m_form->keypad->SelectingPort);
    QCOMPARE(m_form->keypad->countdown(), 20);
    QVERIFY(m_form->Timer2->isActive());
    // The refused entry is cleared, so the next keyed port starts from empty.
    QCOMPARE(m_form->keypad->entry(), QString());
    QVERIFY2(m_form->messageBox->toPlainText().startsWith(
                     QStringLiteral("Ogiltig port: 999999\n\nVälj port att arbeta mot")),
             qPrintable(m_form->messageBox->toPlainText()));
    QCOMPARE(storedPort(), -1);
    QVERIFY(m_boxes->boxes().isEmpty());

    // A valid port keyed in the same prompt is then stored and listened on.
    const quint16 port = FreePort();
    m_form->keypad->setEntry(QString::number(port));
    m_form->keypad->Button12Click();
    QCOMPARE(storedPort(), int(port));
    QCOMPARE(m_form->adminChannel->port(), port);
}

// Another program holds the port: no box in front of the patients, the log and STATUS? say it.
void TestStaffSelection::portInUseIsReportedNotBoxed()
{
    // The flags belong to a single shared instance, so they are reset before and after the test to
    // keep other tests unaffected.
    NeedsAttention::instance().reset();
    QTcpServer holder;
    // Listening on port 0 lets the system pick a free port, which this test then holds.
    QVERIFY(holder.listen(QHostAddress::Any));
    pressKey(Qt::Key_F11);
    m_form->keypad->setEntry(QString::number(holder.serverPort()));
    m_form->keypad->Button12Click();
    // The listener stays closed; the keypad reports the failure while its countdown keeps running,
    // and no box is shown.
    QVERIFY(!m_form->adminChannel->isListening());
    QVERIFY(m_form->messageBox->toPlainText().startsWith(
            QStringLiteral("Det gick inte starta ServerSocket!")));
    QVERIFY(m_form->Timer2->isActive());
    QVERIFY(m_boxes->boxes().isEmpty());
    // The failure is raised as a needs-attention flag named "admin-port-closed".
    QVERIFY(NeedsAttention::instance().isRaised(QStringLiteral("admin-port-closed")));
    NeedsAttention::instance().reset();
}

// The clinic list is chosen with a finger: rows 50 pixels apart, text 24 pixels high.
void TestStaffSelection::clinicRowsAreFingerSized()
{
    exec(QStringLiteral(
            "INSERT INTO TRKLINIK (KLINIKNR, KLINIK) VALUES (7, 'Centrum'), (3, 'Berga')"));
    // A fixed window size keeps the row layout the same from run to run.
    m_form->resize(1280, 1024);
    m_form->show();
    pressKey(Qt::Key_F10);
    QListWidget *list = m_form->clinicList;
    // With no row selected none is drawn highlighted, so three runs of ink are expected, one per
    // row.
    list->setCurrentRow(-1);
    // Lets pending layout and paint events run before the viewport is grabbed.
    QTest::qWait(0);
    const QImage drawn = list->viewport()->grab().toImage();
    const QColor background = DominantColour(drawn, drawn.rect());
    const QList<InkRun> lines = InkRows(drawn, drawn.rect(), background);
    // The three runs are "(ingen)", "Berga" and "Centrum", from the top down.
    QCOMPARE(lines.size(), 3);
    // Capitals of "Berga" and "Centrum" start at the same height within their rows.
    QCOMPARE(lines.at(2).top - lines.at(1).top, 50);
    // "Berga": capital B and descender g span most of the 24-pixel font.
    QVERIFY2(lines.at(1).height >= 17, qPrintable(QString::number(lines.at(1).height)));
}

// Creates the QApplication and runs each private slot, with init and cleanup around every test
// function and every data row.
QTEST_MAIN(TestStaffSelection)
#include "test_staff_selection.moc"
