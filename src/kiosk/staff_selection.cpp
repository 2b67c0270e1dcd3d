/*
 * Handles what staff choose at the kiosk's keyboard. F1 and F2 step through the looks in the
 * styles combo box, F10 opens the clinic screen and F11 starts the port prompt on the keypad. The
 * clinic choice is kept either in SettingsStore rows keyed by workstation name (remote session) or
 * in settings under the Nuvo section, and CurrentKlinikName reads from the same place StoreClinic
 * writes. A look change is written to the settings and applied, then the loadScreenTexts callback
 * redresses the texts in the new look. A keyed port is range-checked and stored per clinic, then
 * the reopenAdminChannel callback reopens the listener, and a throw from it is reported to staff.
 */
#include "kiosk/staff_selection.h"

#include "booking/settings_store.h"
#include "core/identity.h"
#include "core/kiosk_log.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/registry.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "database/connection_setup.h"
#include "database/vx_ado_query.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/kiosk_state.h"
#include "messaging/admin_channel.h"
#include "ui/color_value.h"
#include "ui/visual_styles.h"

#include <QComboBox>
#include <QListWidget>
#include <QStackedWidget>

namespace {

const QString kNuvo = QStringLiteral("Nuvo");
const QString kKlinikNr = QStringLiteral("NUVO_KLINIK_NR");

// In a remote session the name row carries the workstation name, so each client computer keeps its
// own clinic name.
QString clinicNameKey()
{
    return GetWorkstationName() + QStringLiteral("\\NUVO_KLINIK_NAMN");
}

} // namespace

// No wrap-around: current 3 with count 4 gives -1, which selectStyle ignores. A current of -1 (the
// active look not in the box) gives 0, and a count of 0 gives -1.
int NextStyleIndex(int current, int count)
{
    return current < count - 1 ? current + 1 : -1;
}

// Index 0 or -1 gives -1, so F2 does nothing on the first look or when the active look is missing
// from the box.
int PreviousStyleIndex(int current)
{
    return current > 0 ? current - 1 : -1;
}

// Any text toInt rejects, the empty entry included, gives the default port. A whole number outside
// 0 to 65535 is returned as it is and refused by PortEntered.
int KeyedPort(const QString &entry)
{
    bool ok = false;
    const int port = entry.toInt(&ok);
    return ok ? port : kDefaultAdminPort;
}

// IsRemoteSession is asked on every call, so the source follows the session the kiosk runs in now.
QString CurrentKlinikName(SettingsStore &settings)
{
    if (IsRemoteSession())
        return settings.GetFieldCounterName(clinicNameKey());
    return ReadSetting(kNuvo, QStringLiteral("CurrentKlinikName"));
}

// Both branches write the name before the number. Locally, number -1 is stored as an empty string.
// In a remote session -1 is stored as the number itself.
void StoreClinic(SettingsStore &settings, int number, const QString &name)
{
    if (IsRemoteSession()) {
        settings.SetFieldCounter(GetWorkstationName(), kKlinikNr, number);
        settings.SetFieldCounterName(clinicNameKey(), name);
        return;
    }
    WriteSetting(kNuvo, QStringLiteral("CurrentKlinikName"), name);
    WriteSetting(kNuvo,
                 QStringLiteral("CurrentKlinik"),
                 number < 0 ? QString() : QString::number(number));
}

StaffSelection::StaffSelection(const Widgets &widgets,
                               SettingsStore &settings,
                               TVXAdoQuery *clinicQuery,
                               Callbacks callbacks,
                               QObject *parent)
    : QObject(parent)
    , m_widgets(widgets)
    , m_settings(settings)
    , m_clinicQuery(clinicQuery)
    , m_callbacks(std::move(callbacks))
{}

void StaffSelection::FormKeyDown(int key)
{
    const QString clinicName = CurrentKlinikName(m_settings);
    // The box is synced with the active look on every key, so F1 and F2 step from the look in use.
    // If findText gives -1, the box shows nothing, F1 moves to the first look and F2 does nothing.
    m_widgets.styles->setCurrentIndex(m_widgets.styles->findText(VisualStyles::activeName()));
    switch (key) {
    case Qt::Key_F1:
        selectStyle(NextStyleIndex(m_widgets.styles->currentIndex(), m_widgets.styles->count()));
        break;
    case Qt::Key_F2:
        selectStyle(PreviousStyleIndex(m_widgets.styles->currentIndex()));
        break;
    case Qt::Key_F10:
        fillClinicList(clinicName);
        m_widgets.mainArea->setCurrentWidget(m_widgets.clinicScreen);
        break;
    case Qt::Key_F11:
        StartPortSelection();
        break;
    default:
        break;
    }
}

void StaffSelection::selectStyle(int index)
{
    // A negative index means there is no further look, so nothing is written, applied or reloaded.
    if (index < 0)
        return;
    m_widgets.styles->setCurrentIndex(index);
    ComboBox2Change();
}

// The order is: store the name, switch the look, reload the texts, show the balloon. The name is
// stored and the texts are reloaded even when switchTo fails, which is only logged.
void StaffSelection::ComboBox2Change()
{
    const QString name = m_widgets.styles->currentText();
    WriteSetting(QStringLiteral("KlientSettings"), QStringLiteral("Style"), name);
    if (!VisualStyles::switchTo(name))
        qCWarning(lcSettings).noquote() << "the look" << name << "cannot be applied";
    m_callbacks.loadScreenTexts();
    const QWidget *window = m_widgets.window;
    // The balloon names the look at the centre of the window, mapped to screen coordinates.
    ShowBalloonInfo(name, window->mapToGlobal(QPoint(window->width() / 2, window->height() / 2)));
}

void StaffSelection::ShowClinicScreen()
{
    fillClinicList(CurrentKlinikName(m_settings));
    m_widgets.mainArea->setCurrentWidget(m_widgets.clinicScreen);
}

// "(ingen)" first, then the clinics by name; the current one selected.
void StaffSelection::fillClinicList(const QString &currentName)
{
    // Row 0 is always "(ingen)" with number -1, so a clinic can be unset even when the query
    // fails.
    QListWidget *list = m_widgets.clinics;
    list->clear();
    auto *none = new QListWidgetItem(QStringLiteral("(ingen)"), list);
    none->setData(Qt::UserRole, -1);
    // A query error keeps "(ingen)" and the rows read so far, and shows the error with the
    // translated sentence.
    try {
        // Closing before opening makes every call reread the clinics.
        m_clinicQuery->Close();
        m_clinicQuery->Open();
        for (; !m_clinicQuery->Eof(); m_clinicQuery->Next()) {
            auto *item = new QListWidgetItem(
                    m_clinicQuery->FieldByName(QStringLiteral("KLINIK")).AsString(), list);
            item->setData(Qt::UserRole,
                          m_clinicQuery->FieldByName(QStringLiteral("KLINIKNR")).AsInteger());
        }
        m_clinicQuery->Close();
    } catch (const SuiteError &error) {
        ShowInfo(Translate(QStringLiteral("Det gick inte att fylla i TRKLINIKER!"))
                 + QStringLiteral("\r\r") + error.message());
    }
    // Nothing is selected to begin with. A stored name that matches no row leaves the list
    // unselected, so "Välj klinik" asks for a choice.
    list->setCurrentRow(-1);
    // With only "(ingen)" in the list nothing is preselected. Otherwise the first row whose text
    // matches the stored name, ignoring case, is selected.
    if (list->count() <= 1)
        return;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text().compare(currentName, Qt::CaseInsensitive) == 0) {
            list->setCurrentRow(row);
            break;
        }
    }
}

void StaffSelection::DsFancyButton2Click()
{
    const QListWidgetItem *chosen = m_widgets.clinics->currentItem();
    // Both a current item and its selection are required, because a current row can exist without
    // being selected.
    if (!chosen || !chosen->isSelected()) {
        // Nothing to store: a choice is a row, "(ingen)" included.
        tell(Translate(QStringLiteral("Välj en klinik i listan.")), clYellow);
        return;
    }
    // "(ingen)" stores -1 with an empty name. The message that follows asks staff to restart Nuvo.
    const int number = chosen->data(Qt::UserRole).toInt();
    StoreClinic(m_settings, number, number < 0 ? QString() : chosen->text());
    closeClinicScreen();
    tell(Translate(QStringLiteral("Kliniken är vald.")) + QLatin1Char('\n')
                 + Translate(QStringLiteral("Du måste starta om Nuvo!")),
         clYellow);
}

void StaffSelection::DsFancyButton3Click()
{
    closeClinicScreen();
    tell(Translate(QStringLiteral("Klinikval avbrutet")), clGreen);
}

void StaffSelection::closeClinicScreen()
{
    m_widgets.mainArea->setCurrentWidget(m_widgets.keypadScreen);
}

void StaffSelection::tell(const QString &text, quint32 background)
{
    // The text is black on the given background colour.
    m_widgets.keypad->setMessage(text, resolveColor(clBlack), resolveColor(background));
    m_widgets.keypad->ShowMessageCountdown(0);
}

void StaffSelection::StartPortSelection(const QString &refused)
{
    // Port mode is set and the entry cleared before the prompt, so the digits keyed next start
    // from empty.
    m_widgets.keypad->SelectingPort = true;
    m_widgets.keypad->setEntry(QString());
    const TDBConnection &login = DBConnection();
    const QString crlf = QStringLiteral("\r\n");
    // A refused entry is named first, followed by two line breaks. Without one the prompt starts
    // at "Välj port att arbeta mot".
    const QString note = refused.isEmpty() ? QString()
                                           : Translate(QStringLiteral("Ogiltig port: ")) + refused
                                                     + crlf + crlf;
    // The prompt lists the active clinic, the administration port in use, and the SQL server and
    // database of the current login, so staff can check what they are changing.
    const QString text
            = note + Translate(QStringLiteral("Välj port att arbeta mot")) + crlf + crlf
              + Translate(QStringLiteral("Aktiv klinik: ")) + CurrentKlinikName(m_settings) + crlf
              + Translate(QStringLiteral("Aktiv port: ")) + QString::number(m_callbacks.adminPort())
              + crlf + Translate(QStringLiteral("SQLServer: ")) + login.ServerName + crlf
              + Translate(QStringLiteral("SQLDatabas: ")) + login.Databasename + crlf + crlf
              + Translate(QStringLiteral("Välj port"));
    m_widgets.keypad->setMessage(text, resolveColor(clBlack), resolveColor(clYellow));
    m_widgets.keypad->ShowMessageCountdown(20);
}

void StaffSelection::PortEntered(const QString &entry)
{
    // Example: "70000" parses to 70000, fails the range check, and the prompt returns headed
    // "Ogiltig port: 70000". "abc" becomes the default port and is accepted.
    const int port = KeyedPort(entry);
    // A number that is no port would be stored and fail at every start: it is keyed again,
    // with the prompt's full time.
    if (port < 0 || port > 65535) {
        qCWarning(lcAdmin).noquote()
                << "keyed administration port" << entry << "refused: a port is 0 to 65535";
        StartPortSelection(entry);
        return;
    }
    // Port mode ends before the port is stored, so a failed reopen still leaves the keypad out of
    // port mode, with the new port already stored.
    m_widgets.keypad->SelectingPort = false;
    m_settings.SetFieldCounter(PerKlinikSection(QStringLiteral("ZENTRASERVERPORT")),
                               QStringLiteral("NUVOADMINSOCKETPORT"),
                               port);
    // On success the channel listens on the new port at once, which is why staff are told no
    // restart is needed.
    try {
        m_callbacks.reopenAdminChannel();
    } catch (const SuiteError &error) {
        qCWarning(lcAdmin).noquote() << "the administration channel cannot listen on port" << port
                                     << "-" << error.message();
        // The attention flag carries the port and the error, so the closed listener is visible
        // beyond the message on the screen.
        RaiseAttention(Attention::kAdminPortClosed,
                       QStringLiteral("port %1: %2").arg(port).arg(error.message()));
        tell(Translate(QStringLiteral("Det gick inte starta ServerSocket!")), clYellow);
        return;
    }
    tell(Translate(QStringLiteral("Porten är vald.")) + QLatin1Char('\n')
                 + Translate(QStringLiteral("Du behöver INTE starta om Nuvo!")),
         clYellow);
}
