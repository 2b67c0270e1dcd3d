#pragma once

#include "core/suite_cipher.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>

enum class DatabaseAnswer;
class AdminChannel;
class ProbingGuard;
enum class EntryKind;
class PrelBokningar;
class PrelBokningFlow;
class SlotBooking;
class LogoView;
class NamedQueries;
class KeptSettings;
class SettingsStore;
class SqlConnection;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class CheckInService;
class ConnectionRecovery;
class OfflineArrivals;
class KeypadFlow;
class PatientTurn;
class TForm2;
class TRDPrinterSetupDialog;
class TimeCardPrinter;
class TimeCardScreen;
struct TimeCardContents;
class KioskPeerSettings;
class PeerNetwork;
class ScreenTexts;
class StaffSelection;
class TDsFancyButton;
class VXMessageLink;
class AccessibleKiosk;
class QStackedWidget;
class DbRichTextView;
class QTextEdit;
class QTimer;
class QKeyEvent;

// The kiosk's full-screen window. It owns the connections, sockets and timers; its methods are
// thin entry points into the subsystems.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The start-up sequence (KioskStartup); false when it stopped early.
    bool FormCreate();
    // FormCreate() in two halves, for the program: the second once the window is drawn, so that
    // the patient's screen does not wait for what only the first patient needs.
    bool StartUp();
    void PrepareForPatients();
    void Timer1Timer();
    void ReturnToIdle();
    void CheckInPatient(const QString &number);
    void SearchPrelBokningar(const QString &code);
    // Reloads the clinic's screen texts, colours, fonts and key looks.
    void LoadScreenTexts();
    // Closes the administration channel.
    void FormDestroy();
    // Listens for the administration program on the clinic's port and publishes this host;
    // throws SuiteError when it cannot.
    void OpenAdminSocket();
    // A command the update server relays from the administration program.
    void ReceiveVXMessage(const QString &command);
    // The answer to "STATUS?", given how the database answered its probe.
    QString KioskStatusLine(DatabaseAnswer database);
    // Asks the database with the status's own short deadline, then hands over the line.
    void AnswerStatus(const std::function<void(const QString &line)> &answer);
    // Sees every key first, whatever control has the focus.
    void FormKeyDown(int key);
    // An integer of the current clinic's screen settings ("ZENTRATEXTSETTINGS" + clinic).
    int ReadScreenSetting(const QString &key);

    // Design size of the window; shown at the screen's size.
    static constexpr QSize kDesignSize{791, 573};

    // Fields of the kiosk.
    QString klocktext;
    bool GlobalSMSEnabled = false;
    TKey128 Key{};
    bool socketConnected = false;
    bool isServerSocket = false;
    qint32 tidbokPeriodLangd = 0;
    bool terminateRequested = false;

    // The appointment-book data (Database1) and the settings and screen texts (Database2), the
    // named queries on them and the settings store, for the life of the window.
    SqlConnection *Database1 = nullptr;
    SqlConnection *Database2 = nullptr;
    NamedQueries *Queries = nullptr;
    std::unique_ptr<SettingsStore> Settings;
    std::unique_ptr<KeptSettings> keptScreenSettings;
    std::unique_ptr<KioskPeerSettings> peerSettings;
    PeerNetwork *peerNetwork = nullptr;
    std::unique_ptr<CheckInService> checkIn;
    // The day's snapshot and the arrivals taken from it while the database is away.
    OfflineArrivals *offlineArrivals = nullptr;
    // Booking into time slots, preliminary bookings by code and their list screen.
    std::unique_ptr<SlotBooking> slotBooking;
    std::unique_ptr<PrelBokningar> prelBokningar;
    PrelBokningFlow *prelBokFlow = nullptr;
    // Holds back codes or personal numbers after many that matched nothing, and tells staff.
    std::unique_ptr<ProbingGuard> probingGuard;
    std::unique_ptr<ScreenTexts> screenTexts;
    AdminChannel *adminChannel = nullptr;
    // The message connection to the update server (from version 4500 on it replaces the peer
    // network and the administration listener).
    VXMessageLink *messageLink = nullptr;
    // Ends the process at once after the update check started a newer copy.
    std::function<void(int)> exitProcess;
    // F1, F2, F10, F11 and the clinic screen.
    StaffSelection *staffSelection = nullptr;
    // When the last arrival was registered; invalid until one is.
    QDateTime lastCheckIn;
    // Reopens both connections after a database error on a patient's action.
    ConnectionRecovery *databaseRecovery = nullptr;
    // The workstation printer's stored set-up, loaded for each time card.
    std::unique_ptr<TRDPrinterSetupDialog> RDPrinterSetupDialog1;
    std::unique_ptr<TimeCardPrinter> timeCard;

    // Components, by the names the kiosk gives them.
    QFrame *Panel1 = nullptr;
    QFrame *Panel7 = nullptr;
    DbRichTextView *wwDBRichEdit1 = nullptr;
    QFrame *Panel6 = nullptr;
    LogoView *Image1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QComboBox *ComboBox3 = nullptr;
    QFrame *Panel2 = nullptr;
    QFrame *Panel5 = nullptr;
    QLabel *panKlocka = nullptr;
    DbRichTextView *wwDBRichEdit2 = nullptr;
    QPlainTextEdit *messageBox = nullptr;
    QStackedWidget *mainArea = nullptr;
    QFrame *keypadScreen = nullptr;
    QFrame *keypadArea = nullptr;
    QFrame *Panel4 = nullptr;
    QPlainTextEdit *entryDisplay = nullptr;
    QFrame *bookingScreen = nullptr;
    QListWidget *prelBokList = nullptr;
    TDsFancyButton *DsFancyButton1 = nullptr;
    QFrame *clinicScreen = nullptr;
    QListWidget *clinicList = nullptr;
    TDsFancyButton *DsFancyButton2 = nullptr;
    TDsFancyButton *DsFancyButton3 = nullptr;
    DbRichTextView *wwDBRichEdit3 = nullptr;
    QTextEdit *cutnpasterichedit = nullptr;
    // The card a printer could not print, on the screen for its patient's turn.
    TimeCardScreen *timeCardScreen = nullptr;

    KeypadFlow *keypad = nullptr;
    // Speech, more time, warnings by sound and the high-contrast look for patients who need them.
    AccessibleKiosk *accessible = nullptr;
    // One patient's action at a time; the return to idle and reloads wait for its end.
    PatientTurn *patientTurn = nullptr;

    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;
    QTimer *Timer3 = nullptr;
    // Renews the kept screen settings between patients, before they are a minute old, so that
    // no patient's answer waits for their read.
    QTimer *keptSettingsRenewal = nullptr;

    // The clock bar's format: the label between double quotes, a blank, "hh:mm".
    static QString ClockFormat(const QString &label);
    // The screen in front of the main area.
    QWidget *frontScreen() const;
    void bringToFront(QWidget *screen);

signals:
    // The clinic's texts, colours and fonts were put on the screen again.
    void screenTextsLoaded();
    // The delay notice is about to be shown, its text in place.
    void delayNoticeOpened(TForm2 *notice);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormShow();
    void FormActivate();
    void keypadScreenResize();
    void Button1MouseUp();
    // "Välj bokning": books the marked proposal.
    void DsFancyButton1Click();
    void ShowDelayWindow(int minutes);
    void SendWinSocketText(const QString &text);
    // Gives the server role of the peer network to another workstation.
    void FormClose();
    // Prints the card; false when it could not (the card is then kept to be shown on screen once
    // the booking's answer is given).
    bool printTimeCard(int idNr, const QDateTime &datum, int period);
    void showUnprintedCard(const TimeCardContents &contents);
    void closeTimeCardScreen();
    void buildWidgets();
    void buildTopBand();
    void buildLeftColumn();
    void buildMainArea();
    void buildOffScreenEditors();
    void buildTimers();
    void buildKeypad();
    void buildServices();
    void buildScreenTexts();
    // A setting kept between uses (KeptSettings); -1 when missing or unreadable (reported).
    int readKeptSetting(const QString &section, const QString &key);
    void renewKeptSettings();
    void buildStaffSelection();
    void buildOfflineArrivals();
    void buildBooking();
    void buildAccessibleKiosk();
    // Whether entries of the kind are held back; if so the patient has been told.
    bool entriesHeldBack(EntryKind kind);
    bool isFirstReceiverOfKey(QObject *watched) const;
    bool isNewKeyPress(const QKeyEvent *event);

    std::unique_ptr<TimeCardContents> m_unprintedCard;
    // The key press FormKeyDown last took, until its release.
    struct TakenKey
    {
        const QKeyEvent *event = nullptr;
        quint64 timestamp = 0;
    };
    TakenKey m_keyPressTaken;
};
