#pragma once

#include "printing/printer_setup_blob.h"

#include <QByteArray>
#include <QPrinter>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPrinterInfo;
class SqlConnection;

// The printer set-ups stored per workstation in PRINTERSETTINGS: a loaded set-up decides the
// printer of the process's printer object, its paper, orientation, copies and duplex, and the
// four page margins of the next print. The writer stores the set-up of the printer currently
// chosen, for the administration tools.
class TRDPrinterSetupDialog
{
public:
    enum TMarginUnits { muThousandsOfInches, muHundredsOfMillimeters };

    TRDPrinterSetupDialog();
    ~TRDPrinterSetupDialog();
    TRDPrinterSetupDialog(const TRDPrinterSetupDialog &) = delete;
    TRDPrinterSetupDialog &operator=(const TRDPrinterSetupDialog &) = delete;

    TMarginUnits MarginUnits = muHundredsOfMillimeters;
    int MarginLeft = 0;
    int MarginRight = 0;
    int MarginTop = 0;
    int MarginBottom = 0;
    bool WarnIfPrinterNameToLong = false;

    // The database the set-ups are read from; the default query's connection unless set.
    void setConnection(SqlConnection *connection) { m_connection = connection; }
    // The printers installed on the workstation; CUPS's (QPrinterInfo) unless set.
    void setInstalledPrinters(std::function<QStringList()> lister)
    {
        m_installedPrinters = std::move(lister);
    }

    // The printer the next print goes to, set up as the last loaded set-up says.
    QPrinter &printer() { return madePrinter(); }
    const QPrinter &printer() const { return madePrinter(); }
    // The printer chosen last, by a loaded set-up or by the administration tool; empty while the
    // process's default printer is used.
    QString currentPrinterName() const { return m_currentPrinter; }
    void setCurrentPrinter(const QString &printerName);
    // The Unicode device mode of the last loaded set-up; empty before one is loaded.
    QByteArray deviceMode() const { return m_deviceMode; }

    // Finds the set-up (userpath may hold "%" wildcards) and makes it current. False when there
    // is none, when it names a printer that is not installed (then asks whether to keep it and
    // deletes it unless kept), or when it cannot be read (the error box when asked for).
    bool LoadPrinterSettingsFromDB(const QString &userpath,
                                   const QString &prnname,
                                   bool showerrormessages);
    // Applies a stored set-up: the margins, then the printer if it is installed (else the notice
    // and false). Throws SuiteError for a damaged set-up.
    bool ApplyPrinterSetup(const QByteArray &blob);

    // The set-up of the current printer with the component's margins, in the stored format.
    QByteArray CurrentPrinterSetup() const;
    // Stores it for userpath under prnname, in place of what was stored. Throws SuiteError.
    void SavePrinterSettingsToDB(const QString &userpath, const QString &prnname);

private:
    QPrinter &madePrinter() const;
    SqlConnection *connection() const;
    bool selectPrinter(const QString &storedName,
                       const DeviceModeFields &mode,
                       const QStringList &installed);
    void makeCurrent(const QString &printerName, const DeviceModeFields &mode);

    mutable std::unique_ptr<QPrinter> m_printer;
    QByteArray m_deviceMode;
    QString m_currentPrinter;
    SqlConnection *m_connection = nullptr;
    std::function<QStringList()> m_installedPrinters;
};

// What a device mode asks of a printer, applied to a QPrinter: orientation, paper, copies and
// duplex, each only when the device mode says it holds the field.
void ApplyDeviceMode(QPrinter &printer, const DeviceModeFields &mode);
// The device-mode fields describing a QPrinter as it is set up.
DeviceModeFields DeviceModeOf(const QPrinter &printer);

// The stored set-up of an installed printer with its own defaults and the margins given.
QByteArray
PrinterSetupOf(const QPrinterInfo &printer, qint32 left, qint32 right, qint32 top, qint32 bottom);
// Stores a set-up for userpath under prnname in place of what was stored, in a transaction of its
// own. Throws SuiteError.
void StorePrinterSetup(SqlConnection &database,
                       const QString &userpath,
                       const QString &prnname,
                       const QByteArray &blob);
