/*
 * Builds the test site that the whole-kiosk tests share, and helpers that press the kiosk's
 * on-screen keys. prepare() refills the SQLite demonstration database and writes the book,
 * patient, booking and FIELDCOUNTERS rows. It then makes a new temporary folder the working
 * folder, points the kiosk's environment variables and data link file into it, and installs an
 * INI-backed registry store. finish() takes back the registry and the working folder, and the
 * destructor runs it too. TapKey, KeyIn and ChooseProposal drive a KeypadFlow or TForm1 with mouse
 * clicks, as a finger on the screen would.
 */
#include "demo_kiosk.h"

#include "controls/ds_fancy_button.h"
#include "core/registry.h"
#include "core/translation.h"
#include "database/data_link_file.h"
#include "database/vx_ado_query.h"
#include "demo-db/demo_database.h"
#include "kiosk/keypad_flow.h"
#include "platform/linux/ini_registry_store.h"
#include "support/test_fixtures.h"
#include "update/update_program.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

DemoKioskSite::DemoKioskSite(const QString &tag)
    : m_databases(tag)
{}

DemoKioskSite::~DemoKioskSite()
{
    // finish() returns at once when no registry is installed, so this is harmless after an
    // explicit finish() or without any prepare().
    finish();
}

void DemoKioskSite::prepare()
{
    // Tables are cleared before the fill, so every prepare() starts from the same demonstration
    // data and not from what an earlier run left.
    m_databases.clearTables(TestBackend::SQLite);
    {
        // The connection lives only in this block, so it is closed once the fill is done and
        // before the statements below run through m_databases.
        auto connection = m_databases.open(TestBackend::SQLite);
        demo::DemoOptions options;
        options.patients = 40;
        demo::FillDemoDatabase(*connection, options);
    }
    // Free ports: tests run beside each other and beside running kiosks.
    setCounter(QStringLiteral("ZENTRASERVERPORT"), QStringLiteral("NUVOADMINSOCKETPORT"), 0);
    setCounter(QStringLiteral("WINSOCKET"), QStringLiteral("PORT"), FreePort());
    // Book 99 is the one that the booking row below and the DELETE on TIDBOKLATE refer to.
    exec(QStringLiteral(
            "INSERT INTO TIDBDATA (TIDBOKNR, TIDBOKBEN, AVDRESORD) VALUES (99, 'Dr Test', 'F')"));
    exec(QStringLiteral("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN) "
                        "VALUES (9999, '19450505-4545', 'Greta', 'Garbo')"));
    // The booking is dated today at midnight through the bound :d; PERIOD 60 and IDNR 99 are the
    // keys arrivalMark() reads back, and TYP starts at '1'.
    exec(QStringLiteral("INSERT INTO TB (IDNR, DATUM, PERIOD, NRPERIODS, STATUS, BOKLOPNR, TYP) "
                        "VALUES (99, :d, 60, 3, 1, 9999, '1')"),
         {{QStringLiteral("d"), QDateTime(today, QTime(0, 0))}});
    // The 30 here matches the "tidigast 30 minuter" in the spoken too-early answer of the
    // accessible-kiosk test.
    setCounter(QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("ANKOMSTDELAYTIME"), 30);
    // Any TIDBOKLATE row for book 99 is removed, so the site starts without one.
    exec(QStringLiteral(
            "DELETE FROM FIELDCOUNTERS WHERE TABLENAME = 'TIDBOKLATE' AND FIELDNAME = '99'"));

    // A new temporary folder on each prepare(), made the working folder, so files written by one
    // test's kiosk are not seen by the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QDir::setCurrent(m_dir->path());
    qputenv("VX_COMMON_FILES", folder(QStringLiteral("common")).toUtf8());
    qputenv("VX_APPDATA", folder(QStringLiteral("appdata")).toUtf8());
    const QString links = folder(QStringLiteral("common/System/Ole DB/Data Links/"));
    QDir().mkpath(links);
    // The data link file gets the SQLite connection string minus its leading "Provider=", e.g.
    // "Provider=X;Data Source=/t/d.db" becomes "X;Data Source=/t/d.db"; the test fails here if it
    // cannot be written.
    QVERIFY(WriteDataLinkFile(links + QStringLiteral("demo.udl"),
                              m_databases.connectionString(TestBackend::SQLite)
                                      .mid(QStringLiteral("Provider=").size())));
    m_registry = std::make_unique<platform::IniRegistryStore>(folder(QStringLiteral("u.ini")),
                                                              folder(QStringLiteral("m.ini")));
    // The store is installed globally; finish() uninstalls it before destroying it, so the global
    // never points at a freed store.
    SetRegistryStore(m_registry.get());
    LanguageLoaded = false;
    // Each test is a new run of the kiosk: the update server is asked again.
    UpdateProgram().forgetServerVersion();
}

void DemoKioskSite::finish()
{
    if (!m_registry)
        return;
    // Uninstall first, then reset, then restore the folder the site was built in.
    SetRegistryStore(nullptr);
    m_registry.reset();
    QDir::setCurrent(m_startFolder);
}

QString DemoKioskSite::folder(const QString &name) const
{
    // With no name, the site folder itself; otherwise a path inside it, which need not exist yet.
    return name.isEmpty() ? m_dir->path() : m_dir->filePath(name);
}

QString DemoKioskSite::sqliteFile()
{
    // Everything after "Data Source=" in the connection string, i.e. the database file's path.
    return m_databases.connectionString(TestBackend::SQLite)
            .section(QStringLiteral("Data Source="), 1);
}

void DemoKioskSite::exec(const QString &sql, const QVariantMap &parameters)
{
    m_databases.exec(TestBackend::SQLite, sql, parameters);
}

void DemoKioskSite::setCounter(const QString &section,
                               const QString &key,
                               const QVariant &counter,
                               const QString &field)
{
    // An empty key clears every row of the section; otherwise only the one row, so no duplicate is
    // left when the insert below follows.
    if (key.isEmpty())
        exec(QStringLiteral("DELETE FROM FIELDCOUNTERS WHERE TABLENAME = :t"),
             {{QStringLiteral("t"), section}});
    else
        exec(QStringLiteral("DELETE FROM FIELDCOUNTERS WHERE TABLENAME = :t AND FIELDNAME = :f"),
             {{QStringLiteral("t"), section}, {QStringLiteral("f"), key}});
    // FIELDNAME is the key unless field is given, so a row can be deleted by one name and written
    // under another.
    exec(QStringLiteral(
                 "INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES (:t, :f, :c)"),
         {{QStringLiteral("t"), section},
          {QStringLiteral("f"), field.isEmpty() ? key : field},
          {QStringLiteral("c"), counter}});
}

QString DemoKioskSite::arrivalMark()
{
    // A separate connection named "Reader" reads TYP as the database now holds it, apart from the
    // kiosk's own connection.
    auto connection = m_databases.open(TestBackend::SQLite, QStringLiteral("Reader"));
    TVXAdoQuery query;
    query.setConnection(connection.get());
    query.setSQL(QStringLiteral("SELECT TYP FROM TB WHERE IDNR = 99 AND PERIOD = 60"));
    query.Open();
    // Trimmed so a padded value still compares equal to "2".
    return query.FieldByName(QStringLiteral("TYP")).AsString().trimmed();
}

void TapKey(KeypadFlow &keypad, size_t position)
{
    QWidget *fancy = keypad.fancyKeys()[position];
    QWidget *plain = keypad.plainKeys()[position];
    // Both key sets share one index; the fancy key is clicked when it is visible within its
    // parent, else the plain one.
    QWidget *key = fancy->isVisibleTo(fancy->parentWidget()) ? fancy : plain;
    QTest::mouseClick(key, Qt::LeftButton, {}, key->rect().center());
}

void KeyIn(KeypadFlow &keypad, const QString &digits)
{
    // '1'–'9' map to positions 0–8 and '0' to 10, e.g. "105" taps 0, 10, 4.
    for (const QChar digit : digits)
        TapKey(keypad, digit == QLatin1Char('0') ? 10 : size_t(digit.digitValue() - 1));
}

bool ChooseProposal(TForm1 &form, const QString &code, int row)
{
    KeyIn(*form.keypad, code);
    TapKey(*form.keypad, kOkKey);
    // No click is made unless the booking screen is in front and the row exists in the preliminary
    // list.
    if (form.frontScreen() != form.bookingScreen || row >= form.prelBokList->count())
        return false;
    // The click lands on the centre of the row's rectangle in the viewport, which selects that row
    // before DsFancyButton1 is clicked.
    QTest::mouseClick(form.prelBokList->viewport(),
                      Qt::LeftButton,
                      {},
                      form.prelBokList->visualItemRect(form.prelBokList->item(row)).center());
    QTest::mouseClick(
            form.DsFancyButton1, Qt::LeftButton, {}, form.DsFancyButton1->rect().center());
    return true;
}
