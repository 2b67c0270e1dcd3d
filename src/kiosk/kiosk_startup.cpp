#include "kiosk/kiosk_startup.h"

#include "booking/named_queries.h"
#include "booking/personnr_search.h"
#include "booking/settings_store.h"
#include "booking/slot_booking.h"
#include "booking/tables.h"
#include "controls/ds_fancy_button.h"
#include "core/clock.h"
#include "core/formats.h"
#include "core/identity.h"
#include "core/kiosk_log.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/program_version.h"
#include "core/registry.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "database/connection_setup.h"
#include "database/default_query.h"
#include "database/read_transaction.h"
#include "database/sql_connection.h"
#include "kiosk/accessible_kiosk.h"
#include "kiosk/check_in.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/kiosk_state.h"
#include "kiosk/logo.h"
#include "kiosk/main_window.h"
#include "kiosk/screen_texts.h"
#include "messaging/vx_message_link.h"
#include "offline/offline_arrivals.h"
#include "progress/progress.h"
#include "ui/form_translation.h"
#include "ui/visual_styles.h"
#include "update/server_version.h"
#include "update/update_program.h"
#include "update/update_trial.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QTimer>

namespace {

const QString kDefaultStyle = QStringLiteral("Amethyst Kamri");
// A box must stay long enough to be read.
constexpr int kMinimumBoxSeconds = 5;

// Hides the progress display when the guarded part of the start-up is left, however it ends.
struct ProgressGuard
{
    ~ProgressGuard() { HideProgress(false); }
};

// The start-up asks for the update server several times within moments (the progress
// display's check, the program's, the administration channel): its row is read once for them.
struct ServerAddressKept
{
    ServerAddressKept() { UpdateProgram().keepServerAddress(true); }
    ~ServerAddressKept() { UpdateProgram().keepServerAddress(false); }
};

} // namespace

KioskStartup::KioskStartup(TForm1 &window)
    : m_window(window)
{}

const std::array<KioskStartup::Step, 10> KioskStartup::kSteps = {{
        {"suite paths", &KioskStartup::InitSuitePathsStep},
        {"suite cipher", &KioskStartup::CreateCipherStep},
        {"screens", &KioskStartup::PrepareScreensStep},
        {"style list", &KioskStartup::FillStyleListStep},
        {"style", &KioskStartup::ApplyStyleStep},
        {"default query", &KioskStartup::CreateDefaultQueryStep},
        {"connection string", &KioskStartup::BuildConnectionStringStep},
        {"formats", &KioskStartup::SetFormatsStep},
        {"connections", &KioskStartup::OpenConnectionsStep},
        {"guarded start-up", &KioskStartup::GuardedStartupSteps},
}};

bool KioskStartup::run()
{
    for (const Step &step : kSteps) {
        qCInfo(lcStartup) << "start-up step:" << step.name;
        if ((this->*step.run)() == StepResult::Stop) {
            qCWarning(lcStartup) << "start-up stopped at step" << step.name;
            m_window.unsetCursor();
            return false;
        }
    }
    qCInfo(lcStartup) << "start-up done; clinic" << CurrentKlinikNr() << "period length"
                      << m_window.tidbokPeriodLangd;
    serveQuietly();
    m_window.Timer1->start();
    return true;
}

void KioskStartup::PrepareForPatients()
{
    if (m_window.tidbokPeriodLangd > 0)
        m_window.checkIn->WarmUp(m_window.tidbokPeriodLangd, CurrentKlinikNr());
    // Arrivals an earlier run kept are written, and the day's snapshot is read.
    if (m_window.offlineArrivals)
        m_window.offlineArrivals->Start();
    m_window.accessible->start();
    m_window.keptSettingsRenewal->start();
    qCInfo(lcStartup) << "ready for patients";
}

// From here on the one in front of the screen is a patient: a setting that cannot be read or
// written goes to the log, not into a box.
void KioskStartup::serveQuietly()
{
    const int boxSeconds = m_window.ReadScreenSetting(QStringLiteral("BOXTIMEOUT"));
    SetBoxSeconds(boxSeconds >= kMinimumBoxSeconds ? boxSeconds : kPatientBoxSeconds);
    m_window.Settings->setFailureReporter([](const QString &what, const SuiteError &error) {
        qCWarning(lcDb).noquote() << what << error.message();
    });
    m_window.screenTexts->setFailureReporter(
            [](const QString &message) { qCWarning(lcDb).noquote() << message; });
}

KioskStartup::StepResult KioskStartup::InitSuitePathsStep()
{
    try {
        InitSuitePaths();
        applyStartupBoxSeconds();
        // Before anything else runs: a new version that failed its first run is undone here.
        BeginUpdateTrial();
    } catch (const SuiteError &error) {
        ShowError(error.message());
        m_window.terminateRequested = true;
        return StepResult::Stop;
    }
    return StepResult::Continue;
}

// How long a box waits at start-up, before the database is there: the registry's
// "Nuvo"/"StartupBoxSeconds", a minute without it.
void KioskStartup::applyStartupBoxSeconds()
{
    bool ok = false;
    const int seconds
            = ReadSetting(QStringLiteral("Nuvo"), QStringLiteral("StartupBoxSeconds")).toInt(&ok);
    SetBoxSeconds(ok && seconds > 0 ? seconds : kStartupBoxSeconds);
}

KioskStartup::StepResult KioskStartup::CreateCipherStep()
{
    m_window.Key = SuiteKey();
    CreateSuiteCipher(m_window.Key);
    return StepResult::Continue;
}

KioskStartup::StepResult KioskStartup::PrepareScreensStep()
{
    m_window.bringToFront(m_window.keypadScreen);
    return StepResult::Continue;
}

KioskStartup::StepResult KioskStartup::FillStyleListStep()
{
    m_window.ComboBox2->clear();
    m_window.ComboBox2->addItems(VisualStyles::names());
    return StepResult::Continue;
}

KioskStartup::StepResult KioskStartup::ApplyStyleStep()
{
    const QString section = QStringLiteral("KlientSettings");
    const QString name = QStringLiteral("Style");
    if (ReadSetting(section, name) == kRegistryMissing)
        WriteSetting(section, name, kDefaultStyle);
    VisualStyles::switchTo(ReadSetting(section, name));
    m_window.ComboBox2->setCurrentIndex(m_window.ComboBox2->findText(VisualStyles::activeName()));
    m_window.keypad->showFancyKeys(VisualStyles::activeName() == VisualStyles::kWindows);
    return StepResult::Continue;
}

KioskStartup::StepResult KioskStartup::CreateDefaultQueryStep()
{
    CreateDefaultQuery(m_window.Database1);
    // Commands the update server relays from the administration program.
    QObject::connect(m_window.messageLink,
                     &VXMessageLink::vxMessageReceived,
                     &m_window,
                     &TForm1::ReceiveVXMessage,
                     Qt::ConnectionType(Qt::UniqueConnection | Qt::QueuedConnection));
    return StepResult::Continue;
}

// A kiosk without its database answers no patient: it ends, and the service manager starts it
// again until the database is there.
KioskStartup::StepResult KioskStartup::BuildConnectionStringStep()
{
    if (BuildConnectionString(QString(), QString()))
        return StepResult::Continue;
    RaiseAttention(Attention::kDatabaseUnreachable, QStringLiteral("no usable data link file"));
    m_window.terminateRequested = true;
    return StepResult::Stop;
}

KioskStartup::StepResult KioskStartup::SetFormatsStep()
{
    SetProcessFormats();
    return StepResult::Continue;
}

KioskStartup::StepResult KioskStartup::OpenConnectionsStep()
{
    try {
        for (SqlConnection *connection : {m_window.Database1, m_window.Database2}) {
            connection->Close();
            connection->setConnectionString(SuiteConnectionString());
            connection->Open();
        }
    } catch (const SuiteError &error) {
        m_window.unsetCursor();
        const TDBConnection &login = DBConnection();
        ShowInfo(QStringLiteral("Det gick inte att ansluta till databasen ") + login.ServerName
                 + QStringLiteral(": ") + login.Databasename
                 + QStringLiteral(" med användarnamnet ") + login.Username + QStringLiteral("\r\r")
                 + error.message());
        qCCritical(lcStartup).noquote() << "no database:" << error.message();
        m_window.terminateRequested = true;
        return StepResult::Stop;
    }
    readPeriodAndSearch();
    return StepResult::Continue;
}

// The period length and the personal-number search's probes in one transaction, which the server
// counts as one. A read that fails leaves the transaction unusable: what follows it gets one of
// its own, and after a failed probe nothing more is read.
void KioskStartup::readPeriodAndSearch()
{
    SqlConnection *database = m_window.Database1;
    ReadTransaction transaction(database);
    m_window.tidbokPeriodLangd = ReadPeriodLength(*m_window.Queries->wwQuery17);
    if (m_window.tidbokPeriodLangd <= 0)
        transaction.renew();
    UsePersonnrSearch(*m_window.Queries, database);
}

KioskStartup::StepResult KioskStartup::GuardedStartupSteps()
{
    ProgressGuard guard;
    ServerAddressKept serverAddress;
    ShowProgress(Translate(QStringLiteral("Ansluter till databasen")),
                 Translate(QStringLiteral("Ansluter till databasen, vänta...")));
    ProgramUpdateStep();
    ClinicNumberStep();
    LogoStep();
    LanguageStep();
    ClockStep();
    TranslateButtonsStep();
    PublishVersionStep();
    ProbeSmsStep();
    LoadScreenTextsStep();
    AdministrationChannelStep();
    return StepResult::Continue;
}

void KioskStartup::ProgramUpdateStep()
{
    const QString section = QStringLiteral("Internet");
    try {
        if (VeltrixTools::GetFieldCounter(section, QStringLiteral("AutoUppdateraTidbok")) != 1)
            return;
        QString path;
        if (UpdateProgram().VXCheckForNewExeFile(path) != kUpdateRestarting)
            return;
    } catch (const std::exception &error) {
        ShowError(Translate(QStringLiteral("Det gick inte att uppdatera programmet!"))
                          + QStringLiteral("\r\r") + QString::fromStdString(error.what()),
                  ForStaff{Attention::kUpdateFailed});
        return;
    }
    // The newer copy is on its way up: this one ends at once.
    qCInfo(lcStartup) << "a newer version was started; this one ends";
    m_window.Database1->Close();
    HideProgress(false);
    m_window.terminateRequested = true;
    m_window.exitProcess(1);
}

void KioskStartup::ClinicNumberStep()
{
    QString number;
    if (IsRemoteSession())
        number = QString::number(m_window.Settings->GetFieldCounter(
                GetWorkstationName(), QStringLiteral("NUVO_KLINIK_NR")));
    else
        number = ReadSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik"));
    if (number == kRegistryMissing || number == QLatin1String("-1"))
        number.clear();
    // Junk would be put after every per-clinic section name, and every clinic setting would
    // then read as missing.
    if (!number.isEmpty() && !IsClinicNumber(number)) {
        qCWarning(lcStartup) << "the registry value Nuvo/CurrentKlinik" << number.left(40)
                             << "is not a clinic number: the kiosk runs as with no clinic";
        RaiseAttention(Attention::kClinicNumberInvalid,
                       QStringLiteral("Nuvo/CurrentKlinik in the registry is not a clinic "
                                      "number; the kiosk runs as with no clinic"));
        number.clear();
    }
    SetCurrentKlinikNr(number.trimmed());
}

void KioskStartup::LogoStep()
{
    const QString file = FindLogoFile(QDir::current());
    QString error;
    if (!file.isEmpty() && !m_window.Image1->load(file, &error))
        ShowInfo(QStringLiteral("Det gick inte att ladda logon!") + QStringLiteral("\r\r") + error,
                 ForStaff{Attention::kLogoUnreadable});
    // The header text takes the whole top band when there is no logo.
    m_window.Panel6->setVisible(m_window.Image1->hasPicture());
}

void KioskStartup::LanguageStep()
{
    LanguageLoaded = LoadLanguageFile(LocateLanguageFile());
    TranslateForm(&m_window);
}

void KioskStartup::ClockStep()
{
    m_window.klocktext = Translate(QStringLiteral("Klockan är:"));
    m_window.Timer1Timer();
}

void KioskStartup::TranslateButtonsStep()
{
    const auto buttons = m_window.findChildren<TDsFancyButton *>();
    for (TDsFancyButton *button : buttons)
        button->setText(Translate(button->text()));
}

void KioskStartup::PublishVersionStep()
{
    m_window.Settings->SetFieldCounter(PerKlinikSection(QStringLiteral("ZENTRATEXTSETTINGS")),
                                       QStringLiteral("NUVOVERSION"),
                                       VersionNumber(ProgramVersionText()));
}

void KioskStartup::ProbeSmsStep()
{
    m_window.GlobalSMSEnabled = TableExists(m_window.Database2, QStringLiteral("SMSBOKNINGAR"));
    m_window.slotBooking->setSmsEnabled(m_window.GlobalSMSEnabled);
}

void KioskStartup::LoadScreenTextsStep()
{
    m_window.LoadScreenTexts();
}

// From version 4500 on the update server relays the administration program's commands.
void KioskStartup::AdministrationChannelStep()
{
    if (GetServerVersion() >= 4500) {
        if (const auto server = UpdateProgram().ServerAddress())
            m_window.messageLink->open(server->host, quint16(server->port));
        return;
    }
    try {
        m_window.OpenAdminSocket();
    } catch (const SuiteError &error) {
        ShowInfo(QStringLiteral("Det gick inte starta ServerSocket!") + QStringLiteral("\r\r")
                         + error.message(),
                 ForStaff{Attention::kAdminPortClosed});
    }
}
