#include "common/delay_proxy.h"
#include "demo_kiosk.h"
#include "support/drawn_pixels.h"
#include "support/test_databases.h"

#include "../printing/pseudo_terminal.h"
#include "controls/ds_fancy_button.h"
#include "controls/rich_text_view.h"
#include "core/clock.h"
#include "core/identity.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/registry.h"
#include "core/suite_cipher.h"
#include "core/translation.h"
#include "database/data_link_file.h"
#include "database/suspend_resume.h"
#include "database/vx_ado_query.h"
#include "demo-db/demo_database.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/main_window.h"
#include "kiosk/time_card_screen.h"
#include "messaging/admin_channel.h"
#include "messaging/peer_network.h"
#include "messaging/vx_message_link.h"
#include "offline/offline_arrivals.h"
#include "platform/codepages.h"
#include "platform/linux/ini_registry_store.h"
#include "printing/printer_setup_dialog.h"
#include "printing/time_card.h"
#include "ui/window_connections.h"
#include "update/update_program.h"
#include "update_service.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>

// Calls back at the first paint of a widget.
class PaintWatch : public QObject
{
public:
    PaintWatch(QWidget *widget, std::function<void()> painted)
        : m_painted(std::move(painted))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_painted) {
            std::exchange(m_painted, {})();
            watched->removeEventFilter(this);
        }
        return false;
    }

private:
    std::function<void()> m_painted;
};

// The kiosk as a patient meets it: started on the demonstration database, a staff workstation
// on the peer network, twelve digits and "Ok" on the keypad.
class TestKioskEndToEnd : public QObject
{
    Q_OBJECT

private:
    DemoKioskSite m_site{QStringLiteral("kiosk_end_to_end")};
    TestDatabases &m_databases = m_site.databases();
    const QDate m_today = m_site.today;

    void exec(const QString &sql, const QVariantMap &parameters = {})
    {
        m_site.exec(sql, parameters);
    }
    void setCounter(const QString &section,
                    const QString &key,
                    const QVariant &counter,
                    const QString &field = {})
    {
        m_site.setCounter(section, key, counter, field);
    }
    // A staff workstation holding the peer network's server role.
    void listenAsStaff(QTcpServer &staff)
    {
        QVERIFY(staff.listen(QHostAddress::LocalHost));
        setCounter(
                QStringLiteral("WINSOCKETSERVERNAME"), QString(), 0, QStringLiteral("127.0.0.1"));
        setCounter(QStringLiteral("WINSOCKET"), QStringLiteral("PORT"), staff.serverPort());
    }
    // The kiosk's connection as the staff workstation sees it (nullptr: it did not come).
    static QTcpSocket *connectToStaff(TForm1 &form, QTcpServer &staff)
    {
        form.peerNetwork->ConnectWinSocket();
        if (!form.socketConnected
            || !QTest::qWaitFor([&staff] { return staff.hasPendingConnections(); }, 5000))
            return nullptr;
        return staff.nextPendingConnection();
    }
    QString typ() { return m_site.arrivalMark(); }
    static void keyIn(KeypadFlow &keypad, const QString &digits) { KeyIn(keypad, digits); }
    static void tap(KeypadFlow &keypad, size_t position) { TapKey(keypad, position); }

private slots:
    void initTestCase()
    {
        CreateSuiteCipher(SuiteKey());
        // A blinking cursor would make two grabs of the same screen differ.
        QApplication::setCursorFlashTime(0);
    }

    void init() { m_site.prepare(); }
    void cleanup() { m_site.finish(); }

    void patientChecksInAndStaffIsTold()
    {
        // The staff workstation holds the peer network's server role.
        QTcpServer staff;
        QVERIFY(staff.listen(QHostAddress::LocalHost));
        setCounter(
                QStringLiteral("WINSOCKETSERVERNAME"), QString(), 0, QStringLiteral("127.0.0.1"));
        setCounter(QStringLiteral("WINSOCKET"), QStringLiteral("PORT"), staff.serverPort());

        KioskAt kiosk(QDateTime(m_today, QTime(9, 30, 10)));
        QVERIFY(kiosk.form.FormCreate());
        kiosk.form.show();
        TForm1 &form = kiosk.form;
        MessageRecorder &boxes = kiosk.boxes;
        form.peerNetwork->ConnectWinSocket();
        QVERIFY(form.socketConnected);
        QTRY_VERIFY_WITH_TIMEOUT(staff.hasPendingConnections(), 5000);
        QTcpSocket *kioskConnection = staff.nextPendingConnection();

        for (const QChar digit : QStringLiteral("194505054545"))
            tap(*form.keypad, digit == QLatin1Char('0') ? 10 : size_t(digit.digitValue() - 1));
        QCOMPARE(form.entryDisplay->toPlainText(), QStringLiteral("194505054545"));
        tap(*form.keypad, 11);

        QVERIFY(form.messageBox->isVisibleTo(&form));
        // What the patient sees: the visual style must not paint over the message's colours.
        const QImage shown = form.messageBox->grab().toImage();
        QCOMPARE(QColor(shown.pixel(shown.width() - 8, shown.height() - 8)), QColor(0, 128, 0));
        QVERIFY2(form.messageBox->toPlainText().startsWith(
                         QStringLiteral("Hejsan Greta!\nDu har tid hos Dr Test kl 10:00.")),
                 qPrintable(form.messageBox->toPlainText()));
        QCOMPARE(form.messageBox->palette().color(QPalette::Base), QColor(0, 128, 0));
        QCOMPARE(typ(), QStringLiteral("2"));

        QByteArray received;
        const QByteArray arrival
                = platform::toAnsi(QStringLiteral("¤PATIENTIVANTRUM:9999:PATIENTIVANTRUM¤"));
        const QByteArray update = platform::toAnsi(
                QString(QStringLiteral("UPDATE:") + m_today.toString(QStringLiteral("yyyy-MM-dd"))
                        + QStringLiteral(",99")));
        QTRY_VERIFY_WITH_TIMEOUT((received += kioskConnection->readAll()).contains(update), 1000);
        QVERIFY(received.contains(arrival));
        QVERIFY(received.indexOf(arrival) < received.indexOf(update));
        QVERIFY2(boxes.boxes().isEmpty(), qPrintable(boxes.lastText()));

        // The countdown runs out: the kiosk is idle again.
        for (int i = 0; i < 10 && form.messageBox->isVisibleTo(&form); ++i)
            form.keypad->Timer2Timer();
        QVERIFY(!form.messageBox->isVisibleTo(&form));
        QCOMPARE(form.entryDisplay->toPlainText(), QString());
        QVERIFY(!form.Database1->InTransaction());
    }

    // The pointer leaves the keys once the answer is on the screen, not before it: moving it is
    // a round trip to the display and redraws the key it leaves, and the answer comes first.
    void pointerLeavesTheKeysOnceTheAnswerIsDrawn_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addRow("booked") << "194505054545";
        QTest::addRow("not a patient") << "190001010000";
    }
    void pointerLeavesTheKeysOnceTheAnswerIsDrawn()
    {
        QFETCH(QString, number);
        KioskAt kiosk(QDateTime(m_today, QTime(9, 30, 10)));
        QVERIFY(kiosk.form.FormCreate());
        kiosk.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kiosk.form));
        TForm1 &form = kiosk.form;
        QWidget *ok = form.keypad->fancyKeys()[kOkKey];
        if (!ok->isVisibleTo(ok->parentWidget()))
            ok = form.keypad->plainKeys()[kOkKey];
        const QPoint onOk = ok->mapToGlobal(ok->rect().center());
        QCursor::setPos(onOk);
        keyIn(*form.keypad, number);
        // Each digit's move is made once its echo is drawn.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(QCursor::pos(), QPoint(0, 0));

        QCursor::setPos(onOk);
        QPoint pointerAtAnswer;
        PaintWatch answerDrawn(form.messageBox->viewport(),
                               [&pointerAtAnswer] { pointerAtAnswer = QCursor::pos(); });
        tap(*form.keypad, kOkKey);
        QVERIFY(form.messageBox->isVisibleTo(&form));
        QTRY_COMPARE(QCursor::pos(), QPoint(0, 0));
        QCOMPARE(pointerAtAnswer, onOk);
    }

    // With an update server of version 4.50.0 the kiosk opens no peer connection and no
    // administration listener: a check-in's two notifications reach the appointment book
    // (program 16) through the server's relay, and a relayed "UPDATETEXT1" reloads the texts.
    void patientChecksInOnTheUpdateServerRoute()
    {
        QTemporaryDir files;
        UpdateServiceOptions options;
        options.filesFolder = files.path();
        UpdateService server(options, SuiteKey());
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        setCounter(QStringLiteral("VXUPDATESERVER"),
                   QString(),
                   server.port(),
                   QStringLiteral("127.0.0.1"));
        // A staff workstation as the peer network's server, which the kiosk must leave alone.
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        setCounter(
                QStringLiteral("WINSOCKETSERVERNAME"), QString(), 0, QStringLiteral("127.0.0.1"));
        setCounter(QStringLiteral("WINSOCKET"), QStringLiteral("PORT"), peer.serverPort());

        VXMessageLink::Options bookOptions;
        bookOptions.program = 16;
        bookOptions.workstationName = [] { return QStringLiteral("RECEPTION1"); };
        bookOptions.serverVersion = [] { return 4500; };
        VXMessageLink appointmentBook(bookOptions);
        appointmentBook.open(QStringLiteral("127.0.0.1"), server.port());
        QTRY_COMPARE_WITH_TIMEOUT(server.registeredCount(16), 1, 2000);
        QSignalSpy atReception(&appointmentBook, &VXMessageLink::vxMessageReceived);

        KioskAt kiosk(QDateTime(m_today, QTime(9, 30, 10)));
        TForm1 &form = kiosk.form;
        QVERIFY(form.FormCreate());
        form.show();
        QVERIFY(!form.adminChannel->isListening());
        QTRY_COMPARE_WITH_TIMEOUT(server.registeredCount(21), 1, 2000);
        form.peerNetwork->ConnectWinSocket();
        QVERIFY(!form.socketConnected && !form.isServerSocket);
        QVERIFY(!peer.waitForNewConnection(100));

        keyIn(*form.keypad, QStringLiteral("194505054545"));
        tap(*form.keypad, 11);
        QCOMPARE(typ(), QStringLiteral("2"));
        QTRY_COMPARE_WITH_TIMEOUT(atReception.size(), 2, 2000);
        QCOMPARE(atReception.at(0).at(0).toString(),
                 QStringLiteral("¤PATIENTIVANTRUM:9999:PATIENTIVANTRUM¤"));
        QCOMPARE(atReception.at(1).at(0).toString(),
                 QStringLiteral("UPDATE:") + m_today.toString(QStringLiteral("yyyy-MM-dd"))
                         + QStringLiteral(",99"));
        QVERIFY2(kiosk.boxes.boxes().isEmpty(), qPrintable(kiosk.boxes.lastText()));

        // The administration program's reload, relayed by the server.
        exec(QStringLiteral("UPDATE ZENTRATEXTER SET RICHEDITTEXT = :r WHERE TEXTTYP = 2"),
             {{QStringLiteral("r"), QStringLiteral("{\\rtf1\\ansi Relayed text}")}});
        QVERIFY(appointmentBook.SendVXMessage({21}, QStringLiteral("UPDATETEXT1")));
        QTRY_VERIFY_WITH_TIMEOUT(
                form.wwDBRichEdit2->toPlainText().contains(QStringLiteral("Relayed text")), 2000);
    }

    // A patient's whole turn, from "Ok" until the countdown has run out, in round trips to the
    // database (both connections, transaction control included): a clinic whose server is
    // across the network pays each of them.
    void roundTripsOfAPatientsTurn_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("greeting");
        QTest::addColumn<int>("most");
        // Seconds between the two turns, with the kiosk left to itself meanwhile.
        QTest::addColumn<int>("idle");
        QTest::addRow("booked") << "194505054545"
                                << "Hejsan Greta!" << 5 << 0;
        QTest::addRow("not a patient") << "190101010001"
                                       << "Hejsan!" << 4 << 0;
        // The kept settings are renewed between patients, not in the next one's turn.
        QTest::addRow("not a patient, the last patient long ago") << "190101010001"
                                                                  << "Hejsan!" << 2 << 300;
    }
    void roundTripsOfAPatientsTurn()
    {
        QFETCH(QString, number);
        QFETCH(QString, greeting);
        QFETCH(int, most);
        QFETCH(int, idle);
        QTcpServer staff;
        listenAsStaff(staff);
        KioskAt kiosk(QDateTime(m_today, QTime(9, 30, 10)));
        TForm1 &form = kiosk.form;
        QVERIFY(form.FormCreate());
        form.show();
        QVERIFY(connectToStaff(form, staff));
        const auto sentSoFar = [&form] {
            return form.Database1->StatementsSent() + form.Database2->StatementsSent();
        };
        // The settings a turn needs are kept from the first one on; the count is of the next.
        keyIn(*form.keypad, QStringLiteral("190101010002"));
        tap(*form.keypad, 11);
        for (int i = 0; i < 60 && form.messageBox->isVisibleTo(&form); ++i)
            form.keypad->Timer2Timer();
        if (idle > 0) {
            kiosk.clock.advanceSecs(idle);
            auto *renewal = form.findChild<QTimer *>(QStringLiteral("keptSettingsRenewal"));
            QVERIFY(renewal && renewal->isActive());
            QMetaObject::invokeMethod(renewal, "timeout");
            // Between patients the kiosk goes on with what it let go of meanwhile.
            QCoreApplication::processEvents();
        }
        const quint64 before = sentSoFar();
        keyIn(*form.keypad, number);
        tap(*form.keypad, 11);
        QVERIFY2(form.messageBox->toPlainText().startsWith(greeting),
                 qPrintable(form.messageBox->toPlainText()));
        for (int i = 0; i < 60 && form.messageBox->isVisibleTo(&form); ++i)
            form.keypad->Timer2Timer();
        QVERIFY(!form.messageBox->isVisibleTo(&form));
        QCoreApplication::processEvents();
        const quint64 sent = sentSoFar() - before;
        QVERIFY2(sent <= quint64(most), qPrintable(QStringLiteral("%1 statements").arg(sent)));
    }

    // The update server confirms the notifications late: the greeting is on the screen before
    // the confirmations come, and they still come.
    void greetingDoesNotWaitForTheUpdateServer()
    {
        QTemporaryDir files;
        UpdateServiceOptions options;
        options.filesFolder = files.path();
        UpdateService server(options, SuiteKey());
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        DelayProxy lateServer(QHostAddress::LocalHost, server.port());
        QVERIFY(lateServer.listen());
        setCounter(QStringLiteral("VXUPDATESERVER"),
                   QString(),
                   lateServer.port(),
                   QStringLiteral("127.0.0.1"));

        KioskAt kiosk(QDateTime(m_today, QTime(9, 30, 10)));
        TForm1 &form = kiosk.form;
        QVERIFY(form.FormCreate());
        form.show();
        QTRY_COMPARE_WITH_TIMEOUT(server.registeredCount(21), 1, 2000);
        QSignalSpy confirmed(form.messageLink, &VXMessageLink::vxMessageResult);
        lateServer.setDelays(0, 1500);

        keyIn(*form.keypad, QStringLiteral("194505054545"));
        tap(*form.keypad, 11);
        // The window draws once the handler is back in the event loop.
        QCoreApplication::processEvents();
        QCOMPARE(confirmed.size(), 0);
        const QImage shown = form.messageBox->grab().toImage();
        QCOMPARE(QColor(shown.pixel(shown.width() - 8, shown.height() - 8)), QColor(0, 128, 0));
        QCOMPARE(typ(), QStringLiteral("2"));

        QTRY_COMPARE_WITH_TIMEOUT(confirmed.size(), 2, 5000);
        QVERIFY(!NeedsAttention::instance().isRaised(Attention::kRelayDown));
        QVERIFY2(kiosk.boxes.boxes().isEmpty(), qPrintable(kiosk.boxes.lastText()));
    }

private:
    struct Proposal
    {
        int book;
        QDate day;
        int period;
        int length;
    };
    QList<Proposal> proposals(const QString &code)
    {
        auto connection = m_databases.open(TestBackend::SQLite, QStringLiteral("Reader"));
        TVXAdoQuery query;
        query.setConnection(connection.get());
        query.setSQL(
                QStringLiteral("SELECT * FROM PRELBOKNINGAR WHERE USERCODE = :c ORDER BY DATUM"));
        query.setParameter(QStringLiteral("c"), code);
        query.Open();
        QList<Proposal> list;
        for (query.First(); !query.Eof(); query.Next())
            list.append({query.FieldByName(QStringLiteral("IDNR")).AsInteger(),
                         query.FieldByName(QStringLiteral("DATUM")).AsDateTime().date(),
                         query.FieldByName(QStringLiteral("PERIOD")).AsInteger(),
                         query.FieldByName(QStringLiteral("NRPERIODS")).AsInteger()});
        return list;
    }
    // The rows of a book's day as "period:length:status", and whether they tile it.
    QStringList dayRows(int book, const QDate &day, bool *tiles)
    {
        auto connection = m_databases.open(TestBackend::SQLite, QStringLiteral("Reader"));
        TVXAdoQuery query;
        query.setConnection(connection.get());
        query.setSQL(QStringLiteral("SELECT PERIOD, NRPERIODS, STATUS FROM TB WHERE IDNR = :b AND "
                                    "DATUM = :d ORDER BY PERIOD"));
        query.setParameter(QStringLiteral("b"), book);
        query.setParameter(QStringLiteral("d"), QDateTime(day, QTime(0, 0)));
        query.Open();
        QStringList rows;
        int end = -1;
        *tiles = true;
        for (query.First(); !query.Eof(); query.Next()) {
            const int period = query.FieldByName(QStringLiteral("PERIOD")).AsInteger();
            const int length = query.FieldByName(QStringLiteral("NRPERIODS")).AsInteger();
            *tiles = *tiles && length > 0 && (end < 0 || period == end);
            end = period + length;
            rows.append(QStringLiteral("%1:%2:%3")
                                .arg(period)
                                .arg(length)
                                .arg(query.FieldByName(QStringLiteral("STATUS")).AsInteger()));
        }
        return rows;
    }

private slots:
    // A patient keys a printed code, marks the second time and presses "Välj bokning".
    void patientConfirmsAProposalAndStaffIsTold()
    {
        QTcpServer staff;
        QVERIFY(staff.listen(QHostAddress::LocalHost));
        setCounter(
                QStringLiteral("WINSOCKETSERVERNAME"), QString(), 0, QStringLiteral("127.0.0.1"));
        setCounter(QStringLiteral("WINSOCKET"), QStringLiteral("PORT"), staff.serverPort());
        const QList<Proposal> proposed = proposals(QStringLiteral("1234"));
        QCOMPARE(proposed.size(), 3);
        // The demonstration's workstation has the receipt printer on port 1.
        PseudoTerminal printer;
        QVERIFY(printer.isValid());
        qputenv("VX_COMPORT_1", printer.slaveDevice().toUtf8());

        KioskAt kiosk(QDateTime(m_today, QTime(9, 30, 10)));
        QVERIFY(kiosk.form.FormCreate());
        kiosk.form.show();
        TForm1 &form = kiosk.form;
        form.peerNetwork->ConnectWinSocket();
        QTRY_VERIFY_WITH_TIMEOUT(staff.hasPendingConnections(), 5000);
        QTcpSocket *kioskConnection = staff.nextPendingConnection();

        keyIn(*form.keypad, QStringLiteral("1234"));
        tap(*form.keypad, 11);
        QCOMPARE(form.frontScreen(), form.bookingScreen);
        QVERIFY2(form.messageBox->toPlainText().startsWith(
                         QStringLiteral("Hittade 3 preliminärbokningar.")),
                 qPrintable(form.messageBox->toPlainText()));
        QCOMPARE(form.messageBox->palette().color(QPalette::Base), QColor(0, 128, 0));
        QCOMPARE(form.prelBokList->count(), 3);
        QCOMPARE(form.prelBokList->visualItemRect(form.prelBokList->item(0)).height(), 50);
        QVERIFY(form.prelBokList->item(1)->text().contains(QStringLiteral(" kl: ")));

        // Nothing marked yet: the patient is asked to mark a time, the list stays.
        QTest::mouseClick(
                form.DsFancyButton1, Qt::LeftButton, {}, form.DsFancyButton1->rect().center());
        QCOMPARE(kiosk.boxes.lastText(),
                 QStringLiteral("Du måste först markera den önskade bokningen i listan ovan!"));
        QCOMPARE(form.frontScreen(), form.bookingScreen);
        QCOMPARE(proposals(QStringLiteral("1234")).size(), 3);
        kiosk.boxes.clear();

        const QRect second = form.prelBokList->visualItemRect(form.prelBokList->item(1));
        QTest::mouseClick(form.prelBokList->viewport(), Qt::LeftButton, {}, second.center());
        QTest::mouseClick(
                form.DsFancyButton1, Qt::LeftButton, {}, form.DsFancyButton1->rect().center());

        QVERIFY2(form.messageBox->toPlainText().startsWith(QStringLiteral("Bokningen är sparad.")),
                 qPrintable(form.messageBox->toPlainText()));
        QCOMPARE(form.frontScreen(), form.keypadScreen);
        QVERIFY2(kiosk.boxes.boxes().isEmpty(), qPrintable(kiosk.boxes.lastText()));
        QVERIFY(proposals(QStringLiteral("1234")).isEmpty());
        const Proposal &chosen = proposed[1];
        bool tiles = false;
        const QStringList day = dayRows(chosen.book, chosen.day, &tiles);
        QVERIFY2(tiles, qPrintable(day.join(QLatin1Char(','))));
        QVERIFY2(day.contains(QStringLiteral("%1:%2:1").arg(chosen.period).arg(chosen.length)),
                 qPrintable(day.join(QLatin1Char(','))));

        const QByteArray update = platform::toAnsi(QString(
                QStringLiteral("UPDATE:") + chosen.day.toString(QStringLiteral("yyyy-MM-dd"))
                + QLatin1Char(',') + QString::number(chosen.book)));
        QByteArray received;
        QTRY_VERIFY_WITH_TIMEOUT((received += kioskConnection->readAll()).contains(update), 2000);
        QVERIFY(!form.Database1->InTransaction());

        // The time card names the booked time on its line 14.
        const QByteArray time = platform::toAnsi(BookingTimeText(
                QDateTime(chosen.day, QTime(0, 0)), chosen.period, form.tidbokPeriodLangd));
        QTRY_VERIFY_WITH_TIMEOUT(printer.received().contains(time), 5000);
        qunsetenv("VX_COMPORT_1");
    }

    // The receipt printer's port does not open and nobody is at the kiosk: no box holds it, the
    // booking stands, the card is on the screen for its patient's turn only, and afterwards not
    // a pixel of it is left.
    void bookingWhoseCardDidNotPrint()
    {
        qputenv("VX_COMPORT_1", QByteArray("/nonexistent/receipt-printer"));
        NeedsAttention::instance().reset();
        SetUnattended(true);
        KioskAt kiosk(QDateTime(m_today, QTime(9, 30, 10)));
        TForm1 &form = kiosk.form;
        QVERIFY(form.FormCreate());
        form.resize(1280, 1024);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QImage idle = form.grab().toImage();

        QVERIFY(ChooseProposal(form, QStringLiteral("1234"), 0));
        qunsetenv("VX_COMPORT_1");
        QVERIFY2(kiosk.boxes.boxes().isEmpty(), qPrintable(kiosk.boxes.lastText()));
        QVERIFY(NeedsAttention::instance().isRaised(QStringLiteral("printer-missing")));
        QCOMPARE(proposals(QStringLiteral("1234")).size(), 0);
        QCOMPARE(form.messageBox->toPlainText(),
                 QStringLiteral("Bokningen är sparad.\nBe receptionen om ett utskrivet tidkort."));

        // The card is drawn where the keypad was: the booking's time in large type.
        const QImage card = form.grab().toImage();
        const QRect mainArea = form.mainArea->geometry();
        const QColor pageBackground = DominantColour(card, mainArea);
        const QList<InkRun> lines = InkRows(card, mainArea, pageBackground);
        QVERIFY(!lines.isEmpty());
        const auto tallest = std::max_element(lines.cbegin(), lines.cend(), [](InkRun a, InkRun b) {
            return a.height < b.height;
        });
        QVERIFY2(tallest->height >= 30, qPrintable(QString::number(tallest->height)));

        // Nobody taps "Ok": the countdown ends the turn and the screen is as it was before.
        while (form.Timer2->isActive())
            form.keypad->Timer2Timer();
        QCOMPARE(form.frontScreen(), form.keypadScreen);
        QVERIFY(form.timeCardScreen->cardText().isEmpty());
        QCOMPARE(DifferingPixels(form.grab().toImage(), idle), 0);
        SetUnattended(false);
        NeedsAttention::instance().reset();
    }

    // A workstation set up to print no card, or a book whose card template is blank: the booking
    // stands, and the patient is not sent to a printer that prints nothing.
    void bookingWithoutACard_data()
    {
        QTest::addColumn<int>("printerKind");
        QTest::addColumn<bool>("blankTemplate");
        QTest::addRow("no card printer") << 2 << false;
        QTest::addRow("blank template") << 1 << true;
    }
    void bookingWithoutACard()
    {
        QFETCH(int, printerKind);
        QFETCH(bool, blankTemplate);
        const QString cupsPrinter = qEnvironmentVariable("NUVO_TEST_CUPS_PRINTER");
        if (blankTemplate && cupsPrinter.isEmpty())
            QSKIP("no CUPS printer (scripts/test.sh starts one)");
        setCounter(GetWorkstationName(), QStringLiteral("KvittoPrinterType"), printerKind);
        if (blankTemplate) {
            auto connection = m_databases.open(TestBackend::SQLite, QStringLiteral("Setup"));
            TRDPrinterSetupDialog setup;
            setup.setConnection(connection.get());
            setup.setCurrentPrinter(cupsPrinter);
            setup.SavePrinterSettingsToDB(QStringLiteral("\\\\") + GetWorkstationName(),
                                          QStringLiteral("kvittoskrivare.prn"));
            exec(QStringLiteral("DELETE FROM KVITTOMALLAR"));
            for (const Proposal &proposal : proposals(QStringLiteral("1234")))
                exec(QStringLiteral("INSERT INTO KVITTOMALLAR (TIDBOKNR, INDEXNR, KVITTOTEXT) "
                                    "VALUES (:b, 1, :t)"),
                     {{QStringLiteral("b"), proposal.book},
                      {QStringLiteral("t"), QStringLiteral("{\\rtf1\\ansi \\pard    \\par}")}});
        }
        KioskAt kiosk(QDateTime(m_today, QTime(9, 30, 10)));
        QVERIFY(kiosk.form.FormCreate());
        kiosk.form.show();
        TForm1 &form = kiosk.form;
        keyIn(*form.keypad, QStringLiteral("1234"));
        tap(*form.keypad, 11);
        QCOMPARE(form.frontScreen(), form.bookingScreen);
        QTest::mouseClick(form.prelBokList->viewport(),
                          Qt::LeftButton,
                          {},
                          form.prelBokList->visualItemRect(form.prelBokList->item(0)).center());
        QTest::mouseClick(
                form.DsFancyButton1, Qt::LeftButton, {}, form.DsFancyButton1->rect().center());
        QCOMPARE(form.messageBox->toPlainText(),
                 QStringLiteral("Bokningen är sparad.\nBe receptionen om ett utskrivet tidkort."));
        QCOMPARE(proposals(QStringLiteral("1234")).size(), 0);
        QVERIFY2(kiosk.boxes.boxes().isEmpty(), qPrintable(kiosk.boxes.lastText()));
    }

    // Someone trying codes, or personal numbers, one after the other: that kind of entry is held
    // back, the patient reads why (once), the staff read it on the peer network and in STATUS?,
    // and a patient with the other kind of entry is served meanwhile.
    void entriesTriedOneAfterTheOtherAreHeldBack_data()
    {
        QTest::addColumn<bool>("numbers"); // personal numbers are tried, not codes
        QTest::addRow("codes") << false;
        QTest::addRow("personal numbers") << true;
    }
    void entriesTriedOneAfterTheOtherAreHeldBack()
    {
        QFETCH(bool, numbers);
        const QString entries = numbers ? QStringLiteral("personnummer") : QStringLiteral("koder");
        const QString item
                = numbers ? Attention::kProbingPersonalNumbers : Attention::kProbingCodes;
        QTcpServer staff;
        listenAsStaff(staff);
        KioskAt kiosk(QDateTime(m_today, QTime(9, 30, 10)));
        QVERIFY(kiosk.form.FormCreate());
        kiosk.form.show();
        TForm1 &form = kiosk.form;
        QTcpSocket *atStaff = connectToStaff(form, staff);
        QVERIFY(atStaff);
        const auto enter = [&form](const QString &entry) {
            form.keypad->setEntry(entry);
            tap(*form.keypad, 11);
            return form.messageBox->toPlainText();
        };
        const auto codeServed = [&] {
            enter(QStringLiteral("1234"));
            return form.frontScreen() == form.bookingScreen && form.prelBokList->count() == 3;
        };
        const auto numberServed = [&] {
            return enter(QStringLiteral("194505054545"))
                    .startsWith(QStringLiteral("Hejsan Greta!"));
        };
        for (int i = 0; i < 5; ++i) {
            const QString answer
                    = numbers ? enter(QStringLiteral("19010101000") + QString::number(i))
                              : enter(QStringLiteral("000") + QString::number(i));
            QVERIFY2(answer.startsWith(
                             numbers ? QStringLiteral("Hejsan!\nDu är antagligen inte patient")
                                     : QStringLiteral("Hittade ingen preliminärbokning")),
                     qPrintable(answer));
            kiosk.clock.advanceSecs(10);
        }
        const QByteArray told = platform::toAnsi(
                QString(QStringLiteral("¤PERSONALINFO:Kiosken ") + GetWorkstationName()
                        + QStringLiteral(" tar inte emot ") + entries
                        + QStringLiteral(" förrän 09:31:20, efter 5 ") + entries
                        + QStringLiteral(" utan träff sedan 09:30.:PERSONALINFO¤")));
        QByteArray received;
        QTRY_VERIFY_WITH_TIMEOUT((received += atStaff->readAll()).contains(told), 2000);
        QVERIFY(NeedsAttention::instance().isRaised(item));
        QVERIFY2(NeedsAttention::instance().reason(item).startsWith(
                         numbers ? QStringLiteral("5 personal numbers matched nothing")
                                 : QStringLiteral("5 codes matched nothing")),
                 qPrintable(NeedsAttention::instance().reason(item)));

        // Even a good entry of the kind waits now; the patient reads why, and "vänta" once.
        const QString held
                = enter(numbers ? QStringLiteral("194505054545") : QStringLiteral("1234"));
        QCOMPARE(
                held,
                (numbers ? QStringLiteral("Personnummer") : QStringLiteral("Koder"))
                        + QStringLiteral(" tas inte emot just nu.\nDu måste kontakta receptionen.\n"
                                         "Denna text raderas genom att trycka på Ångra,"));
        form.keypad->Timer2Timer();
        QCOMPARE(form.messageBox->toPlainText().count(QStringLiteral("vänta")), 1);
        const QImage shown = form.messageBox->grab().toImage();
        QCOMPARE(QColor(shown.pixel(shown.width() - 8, shown.height() - 8)), QColor(Qt::yellow));
        QCOMPARE(form.frontScreen(), form.keypadScreen);

        // The other kind of entry is served.
        QVERIFY(numbers ? codeServed() : numberServed());

        // The hold is over: the kind is taken again, and staff have nothing more to settle.
        kiosk.clock.advanceSecs(21);
        QVERIFY(numbers ? numberServed() : codeServed());
        QVERIFY(!NeedsAttention::instance().isRaised(item));
    }

    // A scripted prober at the keypad, on the kiosk's clock: however it paces its codes, no hour
    // gives it more than 19 looked up (5 at once, then after holds of 30 s, 1, 2, 4 and 5 minutes
    // one each), and the staff are told of every hold.
    void proberGetsFewCodesAnHour_data()
    {
        QTest::addColumn<int>("pace");  // seconds between its tries
        QTest::addColumn<int>("spell"); // codes before it waits out the quiet period (0: never)
        QTest::addRow("a code every other second") << 2 << 0;
        QTest::addRow("one code every six minutes") << 360 << 0;
        QTest::addRow("waits out the quiet period after 5 codes") << 2 << 5;
        QTest::addRow("waits out the quiet period after 8 codes") << 2 << 8;
    }
    void proberGetsFewCodesAnHour()
    {
        QFETCH(int, pace);
        QFETCH(int, spell);
        constexpr int kWorstHour = 19;
        // The quiet period and the longest hold, with a second to spare.
        constexpr int kWaitOut = 30 * 60 + 5 * 60 + 1;
        QTcpServer staff;
        listenAsStaff(staff);
        const QDateTime start(m_today, QTime(6, 0));
        KioskAt kiosk(start);
        QVERIFY(kiosk.form.FormCreate());
        kiosk.form.show();
        TForm1 &form = kiosk.form;
        QTcpSocket *atStaff = connectToStaff(form, staff);
        QVERIFY(atStaff);

        QList<int> lookedUp; // seconds after the start
        int inSpell = 0;
        int resumeAt = 0;
        for (int second = 0; second < 2 * 3600; second += pace) {
            if (second < resumeAt)
                continue;
            kiosk.clock.set(start.addSecs(second));
            form.keypad->setEntry(
                    QStringLiteral("9%1").arg(lookedUp.size() % 1000, 3, 10, QLatin1Char('0')));
            form.keypad->Button12Click(); // "Ok", without drawing every press
            if (!form.messageBox->toPlainText().startsWith(
                        QStringLiteral("Hittade ingen preliminärbokning")))
                continue;
            lookedUp.append(second);
            if (spell > 0 && ++inSpell == spell) {
                inSpell = 0;
                resumeAt = second + kWaitOut;
            }
        }
        int worstHour = 0;
        for (int first = 0; first < lookedUp.size(); ++first) {
            int inHour = 0;
            for (int later = first;
                 later < lookedUp.size() && lookedUp[later] < lookedUp[first] + 3600;
                 ++later)
                ++inHour;
            worstHour = std::max(worstHour, inHour);
        }
        qInfo().noquote() << QTest::currentDataTag() << ":" << lookedUp.size()
                          << "codes looked up in two hours, at most" << worstHour << "in an hour";
        QVERIFY2(worstHour <= kWorstHour, qPrintable(QString::number(worstHour)));

        QByteArray received;
        QTest::qWait(100);
        received += atStaff->readAll();
        const int told
                = int(received.count(platform::toAnsi(QStringLiteral("¤PERSONALINFO:Kiosken "))));
        QVERIFY2(told >= 1, received.constData());
        QVERIFY(!received.contains("PATIENTIVANTRUM"));
    }

    // Codes keyed while the database is away matched nothing only because nothing could be
    // looked up: once it is back, the next patient's code is not held back for them.
    void codesWhileTheDatabaseIsAwayAreNotMisses()
    {
        const QString file = m_databases.connectionString(TestBackend::SQLite)
                                     .section(QStringLiteral("Data Source="), 1);
        KioskAt kiosk(QDateTime(m_today, QTime(9, 30, 10)));
        QVERIFY(kiosk.form.FormCreate());
        kiosk.form.show();
        TForm1 &form = kiosk.form;
        form.Database1->Close();
        form.Database2->Close();
        QVERIFY(QFile::rename(file, file + QStringLiteral(".away")));
        for (int i = 0; i < 6; ++i) {
            form.keypad->setEntry(QStringLiteral("1234"));
            tap(*form.keypad, 11);
            QVERIFY2(form.messageBox->toPlainText().startsWith(QStringLiteral(
                             "Det gick inte att söka preliminärbokning!\n\nDu måste kontakta "
                             "receptionen.")),
                     qPrintable(form.messageBox->toPlainText()));
            QVERIFY2(kiosk.boxes.boxes().isEmpty(), qPrintable(kiosk.boxes.lastText()));
            kiosk.clock.advanceSecs(10);
        }
        QVERIFY(QFile::rename(file + QStringLiteral(".away"), file));
        form.keypad->setEntry(QStringLiteral("1234"));
        tap(*form.keypad, 11);
        QCOMPARE(form.frontScreen(), form.bookingScreen);
        QCOMPARE(form.prelBokList->count(), 3);
    }

    // The database goes away while the kiosk waits for patients: the booked patient is answered
    // from the day's snapshot without a technical box, the arrival is kept, and the next one is
    // served once the database is back.
    void databaseGoneAndBack()
    {
        const QString file = m_databases.connectionString(TestBackend::SQLite)
                                     .section(QStringLiteral("Data Source="), 1);
        KioskAt kiosk(QDateTime(m_today, QTime(9, 30, 10)));
        QVERIFY(kiosk.form.FormCreate());
        kiosk.form.show();
        TForm1 &form = kiosk.form;
        MessageRecorder &boxes = kiosk.boxes;
        // On the network to the staff as a kiosk that has been running is: the arrival's texts go
        // there while the database is away.
        form.peerNetwork->ConnectWinSocket();

        form.Database1->Close();
        form.Database2->Close();
        QVERIFY(QFile::rename(file, file + QStringLiteral(".away")));
        keyIn(*form.keypad, QStringLiteral("194505054545"));
        tap(*form.keypad, 11);
        QVERIFY(form.messageBox->isVisibleTo(&form));
        QVERIFY(form.Timer2->isActive());
        const QString told = form.messageBox->toPlainText();
        // What the patient sees: the greeting on its green, with the line for reception drawn
        // below what the online answer shows.
        const DrawnText drawnOffline = MeasureText(
                form.messageBox->grab().toImage().convertToFormat(QImage::Format_RGB32),
                form.messageBox->rect());
        QVERIFY(QFile::rename(file + QStringLiteral(".away"), file));
        QVERIFY2(told.startsWith(QStringLiteral("Hejsan Greta!\nDu har tid hos Dr Test kl 10:00.")),
                 qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("Receptionen har fått din ankomst.")),
                 qPrintable(told));
        QCOMPARE(form.messageBox->palette().color(QPalette::Base), QColor(0, 128, 0));
        QVERIFY2(boxes.boxes().isEmpty(), qPrintable(boxes.lastText()));
        QCOMPARE(form.offlineArrivals->journalLength(), 1);

        tap(*form.keypad, 11);
        QVERIFY2(form.messageBox->toPlainText().startsWith(QStringLiteral("Hejsan Greta!")),
                 qPrintable(form.messageBox->toPlainText()));
        const DrawnText drawnOnline = MeasureText(
                form.messageBox->grab().toImage().convertToFormat(QImage::Format_RGB32),
                form.messageBox->rect());
        QCOMPARE(drawnOffline.background, QColor(0, 128, 0));
        QCOMPARE(drawnOnline.background, QColor(0, 128, 0));
        QVERIFY(drawnOnline.present());
        QVERIFY2(drawnOffline.lines.size() > drawnOnline.lines.size(),
                 qPrintable(QStringLiteral("%1 lines offline, %2 online")
                                    .arg(drawnOffline.lines.size())
                                    .arg(drawnOnline.lines.size())));
        QCOMPARE(typ(), QStringLiteral("2"));
        QVERIFY2(boxes.boxes().isEmpty(), qPrintable(boxes.lastText()));
        // The kept arrival finds its row marked and ends.
        QTRY_COMPARE_WITH_TIMEOUT(form.offlineArrivals->journalLength(), 0, 30000);
        QVERIFY(!form.offlineArrivals->offline());
    }

    // The machine sleeps and wakes while the kiosk waits: its two connections come back, the
    // staff are told so, and the next patient checks in.
    void sleepAndWakeThenCheckIn()
    {
        KioskAt kiosk(QDateTime(m_today, QTime(9, 30, 10)));
        QVERIFY(kiosk.form.FormCreate());
        kiosk.form.show();
        TForm1 &form = kiosk.form;
        TfrmVeltrixTools tools(TfrmVeltrixTools::Options{WindowConnections, 10, {}, {}});

        tools.WMPowerBroadcast(4);
        QVERIFY(!form.Database1->Connected());
        QVERIFY(!form.Database2->Connected());
        tools.WMPowerBroadcast(7);
        QTRY_COMPARE(kiosk.boxes.lastText(),
                     QStringLiteral("Programmet har återanslutit 2 anslutningar till databasen. "
                                    "Kontrollera att ingen data förlorats."));
        kiosk.boxes.clear();

        keyIn(*form.keypad, QStringLiteral("194505054545"));
        tap(*form.keypad, 11);
        QVERIFY2(form.messageBox->toPlainText().startsWith(QStringLiteral("Hejsan Greta!")),
                 qPrintable(form.messageBox->toPlainText()));
        QCOMPARE(typ(), QStringLiteral("2"));
        QVERIFY2(kiosk.boxes.boxes().isEmpty(), qPrintable(kiosk.boxes.lastText()));
    }
};

QTEST_MAIN(TestKioskEndToEnd)
#include "test_kiosk_end_to_end.moc"
#include "update_service.h"
