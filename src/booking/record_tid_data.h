#pragma once

#include "platform/codepages.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Text of at most N characters held in the ANSI code page, as the booking record keeps its short
// texts: a longer value is cut when it is put in.
template<int N>
class AnsiText
{
public:
    static constexpr int MaxLength = N;

    AnsiText() = default;
    AnsiText(const QString &text) // NOLINT: assigned from database values like a string
        : m_bytes(platform::toAnsi(text).left(N))
    {}

    QString toString() const { return platform::fromAnsi(m_bytes); }
    const QByteArray &bytes() const { return m_bytes; }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    friend bool operator==(const AnsiText &a, const AnsiText &b) { return a.m_bytes == b.m_bytes; }

private:
    QByteArray m_bytes;
};

// One booking carried between the preliminary-booking and the booking routines: read from a
// preliminary booking, written to a TB or TBSCH row. A plain value; its texts are its own.
struct RecordTidDataType
{
    qint32 IdNr = 0;           // IDNR
    QDateTime DateRec;         // DATUM
    qint32 period = 0;         // PERIOD
    qint32 nrperiod = 0;       // NRPERIODS
    qint32 farg = 0;           // FARG
    qint32 fargtek = 0;        // TEKFARG
    QString tecken;            // TEK
    qint32 PATIENTNR = 0;      // PATIENTNR, written to BOKLOPNR
    qint32 status = 0;         // STATUS (1 when the preliminary booking has no such column)
    QString makro;             // MAKRO
    QString btext;             // BTEXT
    bool omhandetagen = false; // OMHANDETAGEN = "T" (true when the column is missing)
    qint32 lopnr = 0;          // LOPNR
    AnsiText<1> Typ;           // TYP
    AnsiText<25> SMSText;      // SMSTEXT
    AnsiText<15> SMSNummer;    // SMSNUMMER
    bool SendSMS = false;      // SENDSMS = "T"
    QDateTime SMSDatum;        // SMSDATUM
    quint16 UserId = 0;        // USERID
    bool BusButton = false;    // TYP2 = "T"
};
