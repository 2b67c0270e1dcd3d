#pragma once

#include <QObject>
#include <QString>

#include <functional>

class KeypadFlow;
class QComboBox;
class QListWidget;
class QStackedWidget;
class QWidget;
class SettingsStore;
class TVXAdoQuery;

// The clinic, port and look chosen by staff at the kiosk's keyboard.

// F1 steps to the next look, F2 to the previous; -1 where there is none (no wrap-around).
int NextStyleIndex(int current, int count);
int PreviousStyleIndex(int current);

// The keyed administration port; anything that is not a whole number gives 6668.
int KeyedPort(const QString &entry);

// The current clinic's name as stored: the registry on this machine, or the counter table row of
// the client computer in a remote session. "ERROR" when the registry value is missing.
QString CurrentKlinikName(SettingsStore &settings);
// Stores the clinic (number -1: none) where CurrentKlinikName reads it, the name first.
void StoreClinic(SettingsStore &settings, int number, const QString &name);

// F1, F2, F10 and F11 of the main window, the clinic screen's two buttons and the port entered
// on the keypad.
class StaffSelection : public QObject
{
    Q_OBJECT
public:
    struct Widgets
    {
        QWidget *window = nullptr;      // Form1
        QComboBox *styles = nullptr;    // ComboBox2
        QListWidget *clinics = nullptr; // clinicList
        QStackedWidget *mainArea = nullptr;
        QWidget *clinicScreen = nullptr;
        QWidget *keypadScreen = nullptr;
        KeypadFlow *keypad = nullptr;
    };
    struct Callbacks
    {
        std::function<void()> loadScreenTexts;
        // The administration listener's port now.
        std::function<int()> adminPort;
        // Closes the administration listener and opens it on the stored port; throws SuiteError.
        std::function<void()> reopenAdminChannel;
    };

    StaffSelection(const Widgets &widgets,
                   SettingsStore &settings,
                   TVXAdoQuery *clinicQuery,
                   Callbacks callbacks,
                   QObject *parent = nullptr);

    // Every key the window sees, whatever has the focus (a Qt::Key).
    void FormKeyDown(int key);
    void ComboBox2Change();
    void ShowClinicScreen();
    void DsFancyButton2Click(); // "Välj klinik"
    void DsFancyButton3Click(); // "Avbryt"
    // The port prompt with its 20 seconds; a refused entry is named above it.
    void StartPortSelection(const QString &refused = QString());
    void PortEntered(const QString &entry);

private:
    void fillClinicList(const QString &currentName);
    void selectStyle(int index);
    void closeClinicScreen();
    void tell(const QString &text, quint32 background);

    Widgets m_widgets;
    SettingsStore &m_settings;
    TVXAdoQuery *m_clinicQuery;
    Callbacks m_callbacks;
};
