#pragma once

#include "booking/booking_dates.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

class NamedQueries;
class QTextDocument;
class SettingsStore;
class TRDPrinterSetupDialog;
class TStarPrinter;
class TVXAdoQuery;

// The time card ("tidkort") printed after a patient has booked: 20 lines on the Star receipt
// printer, or the book's rich-text template with its placeholders filled in on the
// workstation's printer.

// "Måndag den 27 augusti 2012 kl: 08:30": weekday, long date, " kl: " and the period's clock.
QString BookingTimeText(const QDateTime &datum, int period, int periodLength);

// The receipt printer's 20 lines: line 11 the patient's name, line 14 the booking's time, every
// other line n the RAD of line table row n; past its last row a book repeats that row, and a
// book without rows prints empty lines.
QStringList
StarTimeCardLines(const QStringList &rows, const QString &patientName, const QString &bookingTime);

// What the patient is shown when the card could not be printed.
struct TimeCardContents
{
    QString patientName;
    QString bookOwner;
    QString bookingTime;
    // The card as it would have been printed, line by line (may be empty).
    QString cardText;
};

struct TimeCardResult
{
    enum Status {
        Printed,
        NothingToPrint, // this workstation prints no cards, or the book's template is empty
        Failed,         // reported; the patient needs the card's contents another way
        Aborted,        // the booking could not be read; reported, nothing to show
    };
    Status status = NothingToPrint;
    TimeCardContents contents;
};

// The parts of the main window the time card uses.
struct TimeCardParts
{
    NamedQueries *queries = nullptr;
    SettingsStore *settings = nullptr;
    TStarPrinter *starPrinter = nullptr;
    TRDPrinterSetupDialog *printerSetup = nullptr;
    // The hidden view the template is filled in and printed from.
    QTextDocument *templateDocument = nullptr;
    int periodLength = 0;
};

class TimeCardPrinter
{
public:
    explicit TimeCardPrinter(const TimeCardParts &parts);

    // Prints the card of the booking of book idnr on datum at period; reports its own failures.
    TimeCardResult PrintTidKort(int idnr, const QDateTime &datum, int period);

    void setPeriodLength(int minutes) { m_parts.periodLength = minutes; }

    // The job title of the workstation's printer: "Orla tidkort-" and the workstation.
    static QString JobTitle();

private:
    TimeCardResult printOnReceiptPrinter(int idnr, const QDateTime &datum, int period);
    TimeCardResult printFromTemplate(int idnr, const QDateTime &datum, int period);
    void openBooking(int idnr, const QDateTime &datum, int period);
    TimeCardContents contentsOfBooking(const QDateTime &datum, int period);
    void fillTemplate(const QDateTime &datum, int period);
    void printTemplate();
    TimeCardResult notPrinted(int idnr, const QDateTime &datum, int period);
    TimeCardResult failed(const QString &errorText, TimeCardContents contents);

    TimeCardParts m_parts;
};

// The printer kind of a workstation ("KvittoPrinterType"): -1 or 0 receipt printer, 1 the
// workstation's printer; anything else prints no card.
enum class TimeCardPrinterKind { Receipt, Workstation, None };
TimeCardPrinterKind TimeCardPrinterKindOf(int setting);
// The receipt printer's port number from the registry; 1 when missing or not a number.
int ReceiptPrinterPort();
