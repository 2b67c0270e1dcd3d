// nuvo-book-slot: one kiosk booking a stretch, for the test of two kiosks at once. Arguments:
// connection string, book, day (yyyy-MM-dd), period, periods. Prints "ready", books when it
// reads a line, prints "saved" or "not saved: <why>".
#include "booking/named_queries.h"
#include "booking/slot_booking.h"
#include "booking/time_model.h"
#include "database/sql_connection.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <exception>

// The exit code is 2 for a wrong argument count or for input that ends before a line is read, 1
// for a booking not saved or any thrown std::exception, and 0 when the booking is saved.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name plus the five arguments gives six entries.
    if (args.size() != 6)
        return 2;
    QTextStream out(stdout);
    try {
        SqlConnection database1(QStringLiteral("Database1"));
        SqlConnection database2(QStringLiteral("Database2"));
        // Statement limits are set only on the first connection, which is the one that holds the
        // write transaction below.
        database1.setStatementLimits({20000, 30000});
        for (SqlConnection *c : {&database1, &database2}) {
            c->setConnectionString(args[1]);
            c->Open();
        }
        NamedQueries queries(&database1, &database2);
        SlotBooking kioskSlots(&database1,
                               &database2,
                               {queries.QDIVERSE, queries.QDIVERSENOTLIVE, queries.QDIVERSESQL});
        RecordTidDataType booking;
        booking.IdNr = args[2].toInt();
        booking.DateRec = DayStart(QDate::fromString(args[3], Qt::ISODate));
        booking.period = args[4].toInt();
        booking.nrperiod = args[5].toInt();
        booking.status = 1;
        // The process id is used as the patient number, so two helpers running at once book as
        // different patients.
        booking.PATIENTNR = int(QCoreApplication::applicationPid());
        // "ready" is printed only after both connections are open, so a driver can let several
        // helpers go at once with their connecting already done.
        out << "ready" << Qt::endl;
        char line[16];
        // This blocks until a line arrives; what the line says is not looked at.
        if (!std::fgets(line, sizeof line, stdin))
            return 2;
        database1.BeginWriteTrans();
        const SlotBookingResult result = kioskSlots.SaveBookingInSlots(booking);
        if (result.kind == SlotBookingResult::Kind::Saved) {
            database1.CommitTrans();
            out << "saved" << Qt::endl;
            return 0;
        }
        // Any result other than Saved is rolled back, so the day's rows are left as they were.
        database1.RollbackQuietly();
        out << "not saved: " << result.detail << Qt::endl;
        return 1;
    } catch (const std::exception &error) {
        out << "not saved: " << error.what() << Qt::endl;
        return 1;
    }
}
