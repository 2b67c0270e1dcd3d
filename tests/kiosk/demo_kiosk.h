#pragma once

#include "core/clock.h"
#include "core/messages.h"
#include "kiosk/main_window.h"
#include "support/fixed_clock.h"
#include "support/test_databases.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

class KeypadFlow;
namespace platform {
class IniRegistryStore;
}

// What every test of the whole kiosk starts from: the demonstration database (SQLite), a patient
// Greta Garbo (19450505-4545) booked at 10:00 with Dr Test (book 99), and the kiosk's folders,
// data link file and registry in a temporary folder that is the working folder.
class DemoKioskSite
{
public:
    explicit DemoKioskSite(const QString &tag);
    ~DemoKioskSite();

    // A fresh site for the next test; the working folder becomes the site's folder.
    void prepare();
    // Back to the folder the test started in.
    void finish();

    TestDatabases &databases() { return m_databases; }
    QString folder(const QString &name = QString()) const;
    QString sqliteFile();
    void exec(const QString &sql, const QVariantMap &parameters = {});
    // Replaces the settings row; without a key every row of the section goes.
    void setCounter(const QString &section,
                    const QString &key,
                    const QVariant &counter,
                    const QString &field = {});
    // TYP of Greta's booking row: "2" once she is marked as arrived.
    QString arrivalMark();

    const QDate today = QDate::currentDate();

private:
    TestDatabases m_databases;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<platform::IniRegistryStore> m_registry;
    QString m_startFolder = QDir::currentPath();
};

// Keys as a finger presses them: the visible key of the set the look shows.
void TapKey(KeypadFlow &keypad, size_t position);
void KeyIn(KeypadFlow &keypad, const QString &digits);
inline constexpr size_t kOkKey = 11;
// A code and "Ok", the row of the list marked, "Välj bokning"; false when no list came.
bool ChooseProposal(TForm1 &form, const QString &code, int row);

// A kiosk window at a set time of day, its message boxes recorded.
struct KioskAt
{
    explicit KioskAt(const QDateTime &at)
        : clock(at)
    {}
    MessageRecorder boxes;
    FixedClock clock;
    ScopedClock scoped{clock};
    TForm1 form;
};
