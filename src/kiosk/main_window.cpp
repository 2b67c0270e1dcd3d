#include "kiosk/main_window.h"

#include "booking/named_queries.h"
#include "booking/personnr_search.h"
#include "booking/prel_bokningar.h"
#include "booking/settings_store.h"
#include "booking/slot_booking.h"
#include "booking/tables.h"
#include "controls/ds_fancy_button.h"
#include "controls/rich_text_view.h"
#include "core/clock.h"
#include "core/formats.h"
#include "core/identity.h"
#include "core/kiosk_log.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/registry.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "database/connection_recovery.h"
#include "database/connection_setup.h"
#include "database/default_query.h"
#include "database/read_transaction.h"
#include "database/sql_connection.h"
#include "kiosk/accessible_kiosk.h"
#include "kiosk/check_in.h"
#include "kiosk/delay_notice.h"
#include "kiosk/entry_throttle.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/kiosk_peer_settings.h"
#include "kiosk/kiosk_startup.h"
#include "kiosk/kiosk_state.h"
#include "kiosk/kiosk_status.h"
#include "kiosk/logo.h"
#include "kiosk/message_colours.h"
#include "kiosk/patient_turn.h"
#include "kiosk/prel_bokning_flow.h"
#include "kiosk/readability.h"
#include "kiosk/screen_texts.h"
#include "kiosk/staff_selection.h"
#include "kiosk/time_card_screen.h"
#include "messaging/admin_channel.h"
#include "messaging/peer_messages.h"
#include "messaging/peer_network.h"
#include "messaging/vx_message.h"
#include "messaging/vx_message_link.h"
#include "offline/offline_arrivals.h"
#include "platform/known_folders.h"
#include "printing/printer_setup_dialog.h"
#include "printing/star_printer.h"
#include "printing/time_card.h"
#include "progress/progress.h"
#include "ui/after_repaint.h"
#include "ui/color_value.h"
#include "ui/form_translation.h"
#include "ui/visual_styles.h"
#include "update/server_version.h"
#include "update/update_program.h"
#include "update/update_trial.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QHostInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

namespace {

// Asked when a booking is longer than the free stretch it starts in.
bool AskToShortenBooking()
{
    return AskYesNo(QStringLiteral("Det finns inte tid för den nya bokningen!\r\r"
                                   "Ändra bokningens längd så att den passar?"))
           == mrYes;
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
    , Database1(new SqlConnection(QStringLiteral("Database1"), this))
    , Database2(new SqlConnection(QStringLiteral("Database2"), this))
    , Queries(new NamedQueries(Database1, Database2, this))
    , Settings(std::make_unique<SettingsStore>(Queries->IniData, Queries->IniData2))
{
    buildWidgets();
    buildServices();
}

void TForm1::buildServices()
{
    exitProcess = &EndProcess;
    VXMessageLink::Options linkOptions;
    linkOptions.program = VXMessage::kKioskProgram;
    linkOptions.workstationName = &GetWorkstationName;
    linkOptions.serverVersion = &GetServerVersion;
    linkOptions.screenCentre
            = [this] { return screen() ? screen()->geometry().center() : QPoint(); };
    messageLink = new VXMessageLink(linkOptions, this);
    // Staff ask the kiosk how it is through the update server too.
    messageLink->setStatusAnswerer(
            [this](const VXMessageLink::StatusAnswer &answer) { AnswerStatus(answer); });
    peerSettings = std::make_unique<KioskPeerSettings>(*Settings);
    PeerNetworkOptions peerOptions;
    peerOptions.postVXMessage = [this](const QString &text,
                                       std::function<void(bool delivered)> delivered) {
        messageLink->PostVXMessage({VXMessage::kAppointmentBookProgram, VXMessage::kKioskProgram},
                                   text,
                                   std::move(delivered));
    };
    peerNetwork = new PeerNetwork(*peerSettings, Timer3, peerOptions, this);
    connect(peerNetwork, &PeerNetwork::stateChanged, this, [this] {
        socketConnected = peerNetwork->socketConnected();
        isServerSocket = peerNetwork->isServerSocket();
    });
    CheckInCallbacks callbacks;
    callbacks.showDelayWindow = [this](int minutes) { ShowDelayWindow(minutes); };
    callbacks.showMessage = [this](const QString &message, CheckInColours colours) {
        keypad->setMessage(message, MessageTextColour(colours), MessageBackground(colours));
        keypad->ShowMessageCountdown(0);
    };
    callbacks.sendText = [this](const QString &text) { SendWinSocketText(text); };
    databaseRecovery = new ConnectionRecovery({Database1, Database2}, this);
    callbacks.reconnect
            = [this](const QString &reason) { return databaseRecovery->reconnect(reason); };
    // The books' delays come along: the statement is then the check-in's own, kept prepared.
    keptScreenSettings = std::make_unique<KeptSettings>([this](const QStringList &sections) {
        return Settings->ReadSections(sections + QStringList{QStringLiteral("TIDBOKLATE")});
    });
    callbacks.keepSettings = [this](const QString &section, const SettingsCounters &counters) {
        keptScreenSettings->keep(section, counters);
    };
    checkIn = std::make_unique<CheckInService>(
            Database1,
            CheckInService::Queries{Queries->wwQuery16, Queries->Query2},
            Settings.get(),
            std::move(callbacks));
    buildOfflineArrivals();
    buildBooking();
    buildScreenTexts();
    RDPrinterSetupDialog1 = std::make_unique<TRDPrinterSetupDialog>();
    adminChannel = new AdminChannel(this);
    adminChannel->setStatusAnswerer(
            [this](const AdminChannel::StatusAnswer &answer) { AnswerStatus(answer); });
    // Queued: the reload waits for the database, and the administration connection that asked
    // may be gone by then.
    connect(
            adminChannel,
            &AdminChannel::reloadRequested,
            this,
            [this] {
                patientTurn->whenFree("reload", [this] {
                    LoadScreenTexts();
                    if (offlineArrivals)
                        offlineArrivals->RefreshSnapshot();
                });
            },
            Qt::QueuedConnection);
    buildStaffSelection();
    buildAccessibleKiosk();
}

// Without a data folder of its own the kiosk keeps no patient's data on the disk, and sends a
// patient to reception while the database is away.
void TForm1::buildOfflineArrivals()
{
    const QString dataFolder = platform::suiteDataFolder();
    if (dataFolder.isEmpty())
        return;
    OfflineArrivals::Options options;
    options.folder = dataFolder + QStringLiteral("/offline");
    options.reader = Database2;
    options.writer = Database1;
    options.settings = Settings.get();
    options.clinic = &CurrentKlinikNr;
    options.periodLength = [this] { return tidbokPeriodLangd; };
    // The recovery's own attempts, while it makes them, bring the connections back.
    options.reconnect = [this] {
        return !databaseRecovery->retrying()
               && databaseRecovery->reconnect(QStringLiteral("arrivals wait to be written")).open;
    };
    options.runWhenFree = [this](const QByteArray &name, std::function<void()> work) {
        patientTurn->whenFree(name, std::move(work));
    };
    // The books repaint with the arrival now in the row.
    options.written = [this](const JournalArrival &arrival) {
        SendWinSocketText(UpdateNotice(arrival.datum, arrival.idnr));
    };
    offlineArrivals = new OfflineArrivals(options, this);
    checkIn->setOffline(offlineArrivals);
}

void TForm1::buildBooking()
{
    slotBooking = std::make_unique<SlotBooking>(Database1,
                                                Database2,
                                                SlotBooking::Queries{Queries->QDIVERSE,
                                                                     Queries->QDIVERSENOTLIVE,
                                                                     Queries->QDIVERSESQL});
    PrelBokningar::Callbacks callbacks;
    callbacks.shorten = AskToShortenBooking;
    callbacks.booked = [this](const RecordTidDataType &booking) {
        const bool printed = printTimeCard(booking.IdNr, booking.DateRec, booking.period);
        SendWinSocketText(UpdateNotice(booking.DateRec.date(), booking.IdNr));
        return printed;
    };
    callbacks.reconnect = [this](const QString &reason) {
        const ReconnectResult result = databaseRecovery->reconnect(reason);
        return result.open && result.wasDropped;
    };
    prelBokningar = std::make_unique<PrelBokningar>(Database1,
                                                    Queries->QGETPRELBOK,
                                                    slotBooking.get(),
                                                    Settings.get(),
                                                    std::move(callbacks));
    PrelBokningFlow::Widgets widgets;
    widgets.list = prelBokList;
    widgets.keypad = keypad;
    widgets.showBookingScreen
            = [this](bool front) { bringToFront(front ? bookingScreen : keypadScreen); };
    prelBokFlow = new PrelBokningFlow(widgets, prelBokningar.get(), this);
    connect(DsFancyButton1, &TDsFancyButton::clicked, this, [this] {
        patientTurn->start([this] {
            // The list's countdown waits while the booking is made, as it does after "Ok": a
            // tick meanwhile would put the list's message back over the booking's.
            Timer2->stop();
            DsFancyButton1Click();
            if (!Timer2->isActive() && keypad->messageShown())
                Timer2->start();
        });
    });
    ProbingGuard::Callbacks probing;
    probing.readSetting = [this](const QString &key) { return ReadScreenSetting(key); };
    probing.tellStaff = [this](const QString &text) { SendWinSocketText(text); };
    probing.workstationName = &GetWorkstationName;
    probingGuard = std::make_unique<ProbingGuard>(std::move(probing));
}

void TForm1::buildStaffSelection()
{
    const StaffSelection::Widgets widgets{
            this, ComboBox2, clinicList, mainArea, clinicScreen, keypadScreen, keypad};
    StaffSelection::Callbacks callbacks;
    callbacks.loadScreenTexts = [this] { LoadScreenTexts(); };
    callbacks.adminPort = [this] { return int(adminChannel->port()); };
    callbacks.reopenAdminChannel = [this] {
        adminChannel->close();
        OpenAdminSocket();
    };
    staffSelection = new StaffSelection(
            widgets, *Settings, Queries->QTRKLINIKER, std::move(callbacks), this);
    connect(keypad, &KeypadFlow::portEntered, staffSelection, &StaffSelection::PortEntered);
    connect(DsFancyButton2,
            &TDsFancyButton::clicked,
            staffSelection,
            &StaffSelection::DsFancyButton2Click);
    connect(DsFancyButton3,
            &TDsFancyButton::clicked,
            staffSelection,
            &StaffSelection::DsFancyButton3Click);
    qApp->installEventFilter(this);
}

void TForm1::buildAccessibleKiosk()
{
    AccessibleKiosk::Widgets widgets;
    widgets.window = this;
    widgets.keypad = keypad;
    widgets.leftColumn = Panel5;
    widgets.headerText = wwDBRichEdit1;
    widgets.leftText = wwDBRichEdit2;
    widgets.mainArea = mainArea;
    widgets.keypadScreen = keypadScreen;
    widgets.bookingScreen = bookingScreen;
    widgets.bookingList = prelBokList;
    widgets.messageBox = messageBox;
    widgets.valjBokning = DsFancyButton1;
    widgets.look.richTexts = {wwDBRichEdit1, wwDBRichEdit2};
    widgets.look.textAreas = {messageBox, entryDisplay, panKlocka, prelBokList, clinicList};
    for (QPushButton *key : keypad->plainKeys())
        widgets.look.keys.append(key);
    widgets.look.buttons = {DsFancyButton1, DsFancyButton2, DsFancyButton3};
    accessible = new AccessibleKiosk(
            widgets,
            [this] { LoadScreenTexts(); },
            [](const QString &name) { return ReadSetting(QStringLiteral("Nuvo"), name); },
            this);
    connect(this, &TForm1::screenTextsLoaded, accessible, &AccessibleKiosk::screenTextsLoaded);
    connect(this, &TForm1::delayNoticeOpened, accessible, &AccessibleKiosk::delayNoticeOpened);
}

void TForm1::buildScreenTexts()
{
    ScreenTexts::Widgets widgets;
    widgets.window = this;
    widgets.headerText = wwDBRichEdit1;
    widgets.leftText = wwDBRichEdit2;
    widgets.headerQuery = Queries->QTEXTER1;
    widgets.leftQuery = Queries->QTEXTER2;
    widgets.messageBox = messageBox;
    widgets.entry = entryDisplay;
    widgets.clock = panKlocka;
    widgets.keypadArea = keypadArea;
    widgets.bookingScreen = bookingScreen;
    widgets.prelBokList = prelBokList;
    widgets.fancyKeys = keypad->fancyKeys();
    widgets.plainKeys = keypad->plainKeys();
    widgets.valjBokning = DsFancyButton1;
    widgets.clinicButtons = {DsFancyButton2, DsFancyButton3};
    // Read through the kept settings: the texts' colours come in the one statement that brings
    // their whole section, which LoadScreenTexts reads fresh.
    screenTexts = std::make_unique<ScreenTexts>(widgets,
                                                [this](const QString &section, const QString &key) {
                                                    return readKeptSetting(section, key);
                                                });
    screenTexts->setFailureReporter([](const QString &message) {
        ShowInfo(message, ForStaff{Attention::kScreenTextsUnreadable});
    });
    screenTexts->setReadabilityRule([this] {
        return ScreenReadabilityRule(
                screen(), ReadSetting(QStringLiteral("Nuvo"), QStringLiteral("ScreenDpi")));
    });
}

bool TForm1::FormCreate()
{
    if (!StartUp())
        return false;
    PrepareForPatients();
    return true;
}

bool TForm1::StartUp()
{
    return KioskStartup(*this).run();
}

void TForm1::PrepareForPatients()
{
    KioskStartup(*this).PrepareForPatients();
}

TForm1::~TForm1()
{
    FormDestroy();
    // The connections end before the queries that keep statements on them: the server drops a
    // session's prepared statements as it ends, one by one they would cost a round trip each.
    Database1->CloseWithoutWaiting();
    Database2->CloseWithoutWaiting();
    if (DefaultQuery() && DefaultQuery()->connection() == Database1)
        FreeDefaultQuery();
}

QString TForm1::ClockFormat(const QString &label)
{
    return QLatin1Char('"') + label + QStringLiteral(" \" hh:mm");
}

void TForm1::Timer1Timer()
{
    panKlocka->setText(FormatDateTime(ClockFormat(klocktext), Clock::current().now()));
}

void TForm1::LoadScreenTexts()
{
    keptScreenSettings->forget();
    // The texts and their settings in one transaction of their own: across the network the
    // server counts one instead of one a statement.
    {
        ReadTransaction transaction(Database2);
        screenTexts->LoadScreenTexts(CurrentKlinikNr(), VisualStyles::activeName());
    }
    emit screenTextsLoaded();
    // The entry's new font may need more height than a ninth of the screen.
    keypadScreenResize();
}

void TForm1::OpenAdminSocket()
{
    const int stored
            = Settings->ReadFieldCounter(PerKlinikSection(QStringLiteral("ZENTRASERVERPORT")),
                                         QStringLiteral("NUVOADMINSOCKETPORT"));
    // The workstations' networks are the ones staff administer the kiosk from too.
    QStringList rejected;
    adminChannel->setAllowedNetworks(
            SubnetAllowList::parse(peerSettings->allowedSubnets(), &rejected));
    for (const QString &entry : std::as_const(rejected))
        qCWarning(lcAdmin).noquote()
                << "Ignored" << entry << "in the allowed networks: not a network";
    adminChannel->open(AdminPortFromSetting(stored));
    ClearAttention(Attention::kAdminPortClosed);
    Settings->SetFieldCounterName(PerKlinikSection(QStringLiteral("ZENTRASERVERNAME")),
                                  QHostInfo::localHostName());
}

void TForm1::ReceiveVXMessage(const QString &command)
{
    if (command == QLatin1String(kUpdateTextCommand))
        patientTurn->whenFree("reload", [this] { LoadScreenTexts(); });
}

// Never longer than the probe's own deadline: a server that does not answer is reported so.
void TForm1::AnswerStatus(const std::function<void(const QString &line)> &answer)
{
    Database2->ProbeAnswer(kProbeDeadlineMs, this, [this, answer](DatabaseAnswer database) {
        answer(KioskStatusLine(database));
    });
}

QString TForm1::KioskStatusLine(DatabaseAnswer database)
{
    KioskHealth health;
    health.version = ProgramVersionText();
    health.clinic = CurrentKlinikNr();
    health.database = database;
    health.lastCheckIn = lastCheckIn;
    if (offlineArrivals) {
        health.offline = offlineArrivals->offline();
        health.journalLength = offlineArrivals->journalLength();
        health.journalOldestSeconds = offlineArrivals->oldestEntryAgeSeconds();
    }
    health.peerServer = peerNetwork->isServerSocket();
    health.peerConnected = peerNetwork->socketConnected();
    health.printerPort = StarPrinter().DeviceName();
    health.printerOpen = StarPrinter().isPortOpen();
    health.style = VisualStyles::activeName();
    health.speech = accessible->speechStatus();
    health.audio = accessible->audioStatus();
    health.uptimeSeconds = ProcessUptimeSeconds();
    health.attention = NeedsAttention::instance().items();
    return StatusLine(KioskStatusPairs(health));
}

QWidget *TForm1::frontScreen() const
{
    return mainArea->currentWidget();
}

void TForm1::bringToFront(QWidget *screen)
{
    mainArea->setCurrentWidget(screen);
}

void TForm1::FormShow()
{
    if (const QScreen *screen = this->screen())
        setGeometry(screen->geometry());
    entryDisplay->setFocus();
}

void TForm1::FormActivate()
{
    keypad->layoutKeys();
    SetProcessFormats();
}

void TForm1::keypadScreenResize()
{
    keypad->layoutEntryArea(keypadScreen->height());
}

// After a key press the pointer leaves the keys and the entry keeps the focus. The pointer moves
// once what the key brought is drawn: the move is a round trip to the display, and the key it
// leaves is drawn again.
void TForm1::Button1MouseUp()
{
    RunAfterRepaint(this, [] { QCursor::setPos(0, 0); });
    entryDisplay->setFocus();
}

void TForm1::ReturnToIdle()
{
    bringToFront(keypadScreen);
    timeCardScreen->clear();
    Queries->QGETPRELBOK->Close();
    Database1->RollbackQuietly();
    Database2->RollbackQuietly();
}

// Kept between patients: a turn reads its countdown and limits without a round trip.
int TForm1::ReadScreenSetting(const QString &key)
{
    return readKeptSetting(PerKlinikSection(QStringLiteral("ZENTRATEXTSETTINGS")), key);
}

// Between patients only, and never inside a transaction of the connection's: the read ends one.
void TForm1::renewKeptSettings()
{
    patientTurn->whenFree("renew kept settings", [this] {
        if (!Database2->Connected() || Database2->InTransaction())
            return;
        try {
            keptScreenSettings->renew();
        } catch (const SuiteError &error) {
            qCInfo(lcDb).noquote() << "kept screen settings not renewed:" << error.message();
        }
    });
}

int TForm1::readKeptSetting(const QString &section, const QString &key)
{
    try {
        return keptScreenSettings->counter(section, key);
    } catch (const SuiteError &error) {
        Settings->ReportReadFailure(error);
    }
    return -1;
}

void TForm1::CheckInPatient(const QString &number)
{
    if (entriesHeldBack(EntryKind::PersonalNumber))
        return;
    const CheckInDecision decision
            = checkIn->CheckInPatient(number, tidbokPeriodLangd, CurrentKlinikNr());
    if (decision.registerArrival)
        lastCheckIn = Clock::current().now();
    if (decision.outcome == CheckInOutcome::NotAPatient)
        probingGuard->recordMiss(EntryKind::PersonalNumber);
}

void TForm1::SearchPrelBokningar(const QString &code)
{
    if (entriesHeldBack(EntryKind::Code))
        return;
    // A search that failed matched nothing only because nothing could be looked up.
    if (prelBokFlow->SearchPrelBokningar(code, tidbokPeriodLangd, CurrentKlinikNr()) == 0)
        probingGuard->recordMiss(EntryKind::Code);
}

// "Välj bokning": books the marked proposal, then prints its time card.
void TForm1::DsFancyButton1Click()
{
    // The booking runs to its answer: no countdown may end the patient's turn half-way.
    Timer2->stop();
    m_unprintedCard.reset();
    prelBokFlow->DsFancyButton1Click(tidbokPeriodLangd, CurrentKlinikNr());
    if (const std::unique_ptr<TimeCardContents> card = std::move(m_unprintedCard))
        showUnprintedCard(*card);
}

// The confirmation stays in the message box; the card takes the main area until "Ok" or the
// end of the countdown.
void TForm1::showUnprintedCard(const TimeCardContents &contents)
{
    timeCardScreen->showContents(contents);
    bringToFront(timeCardScreen);
    keypad->ShowMessageCountdown(TimeCardScreen::kShownSeconds);
}

void TForm1::closeTimeCardScreen()
{
    keypad->Button10Click();
    bringToFront(keypadScreen);
    timeCardScreen->clear();
}

bool TForm1::entriesHeldBack(EntryKind kind)
{
    if (!probingGuard->heldBack(kind))
        return false;
    keypad->setMessage(ProbingGuard::HoldMessage(kind), Qt::black, Qt::yellow);
    keypad->ShowMessageCountdown(0);
    return true;
}

bool TForm1::printTimeCard(int idNr, const QDateTime &datum, int period)
{
    if (!timeCard) {
        TimeCardParts parts;
        parts.queries = Queries;
        parts.settings = Settings.get();
        parts.starPrinter = &StarPrinter();
        parts.printerSetup = RDPrinterSetupDialog1.get();
        parts.templateDocument = wwDBRichEdit3->document();
        timeCard = std::make_unique<TimeCardPrinter>(parts);
    }
    timeCard->setPeriodLength(tidbokPeriodLangd);
    const TimeCardResult result = timeCard->PrintTidKort(idNr, datum, period);
    if (result.status == TimeCardResult::Failed) {
        m_unprintedCard = std::make_unique<TimeCardContents>(result.contents);
        return false;
    }
    // No card printer, or a blank template: no card came out either.
    return result.status == TimeCardResult::Printed;
}

void TForm1::ShowDelayWindow(int minutes)
{
    TForm2 form(this);
    form.minuterforsenad = minutes;
    const ColorValue background
            = colorValueFromSetting(ReadScreenSetting(QStringLiteral("BKCOLORLATE")));
    form.FormCreate(isKnownColorValue(background) ? resolveColor(background) : QColor(),
                    DsFancyButton1);
    form.ShowDelayText(ReadDelayText(Database2, CurrentKlinikNr().toInt()));
    emit delayNoticeOpened(&form);
    form.exec();
}

void TForm1::SendWinSocketText(const QString &text)
{
    peerNetwork->SendWinSocketText(text);
}

void TForm1::FormClose()
{
    peerNetwork->HandOverServerRole();
}

void TForm1::FormDestroy()
{
    adminChannel->close();
}

void TForm1::FormKeyDown(int key)
{
    // Staff's keys read and write settings: not in the middle of a patient's action.
    static const QList<int> staffKeys{Qt::Key_F1, Qt::Key_F2, Qt::Key_F10, Qt::Key_F11};
    if (staffKeys.contains(key))
        patientTurn->whenFree(QByteArray::number(key),
                              [this, key] { staffSelection->FormKeyDown(key); });
}

// A key event travels from the focus widget up to its window; the window takes it once, first.
bool TForm1::isFirstReceiverOfKey(QObject *watched) const
{
    const QWidget *focus = QApplication::focusWidget();
    return focus ? watched == focus && focus->window() == this : watched == this;
}

// The window system may hand the same key press to the focus widget twice (it did for the first
// key after start-up); a press is the staff's key once, until its release.
bool TForm1::isNewKeyPress(const QKeyEvent *event)
{
    if (event == m_keyPressTaken.event && event->timestamp() == m_keyPressTaken.timestamp)
        return false;
    m_keyPressTaken = {event, event->timestamp()};
    return true;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease)
        m_keyPressTaken = {};
    if (event->type() == QEvent::KeyPress && isFirstReceiverOfKey(watched)
        && isNewKeyPress(static_cast<QKeyEvent *>(event)))
        FormKeyDown(static_cast<QKeyEvent *>(event)->key());
    if (event->type() == QEvent::Resize) {
        if (watched == keypadScreen)
            keypadScreenResize();
        else if (watched == keypadArea)
            keypad->layoutKeys();
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TForm1::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}
