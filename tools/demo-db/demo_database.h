#pragma once

#include "database/sql_connection.h"

#include <QDateTime>
#include <QStringList>

// The demonstration database: clinics, appointment books, patients with Swedish personal
// numbers, days of bookings tiled with free stretches, today's bookings placed around the
// current time so that each check-in outcome can be tried, preliminary bookings under a few
// codes, screen texts, time cards, settings and the encrypted login.
namespace demo {

struct DemoOptions
{
    int patients = 300;
    QDateTime now = QDateTime::currentDateTime();
    quint32 seed = 4500;
    int periodLength = 10;
};

struct DemoSummary
{
    QStringList tryLines; // what a person can key at the kiosk, and what it should answer
    int patients = 0;
    int bookingRows = 0;
};

// Fills the empty tables of the connection in one transaction. Needs the suite cipher.
// Throws SuiteError.
DemoSummary FillDemoDatabase(SqlConnection &connection, const DemoOptions &options);

// The login the demonstration stores encrypted in VELTRIXUSER.
QString DemoLoginUser();
QString DemoLoginPassword();

} // namespace demo
