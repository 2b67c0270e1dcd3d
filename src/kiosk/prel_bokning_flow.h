#pragma once

#include "booking/prel_bokningar.h"

#include <QObject>

#include <functional>

class KeypadFlow;
class QListWidget;

// The booking list screen: the search of a code shown as a list, the patient's choice booked,
// and the answers in the message box with their colours and countdowns.
class PrelBokningFlow : public QObject
{
public:
    // The position of a listed item's row among the rows of the search.
    static constexpr int kPositionRole = Qt::UserRole + 1;

    struct Widgets
    {
        QListWidget *list = nullptr; // prelBokList
        KeypadFlow *keypad = nullptr;
        // Brings the booking list screen to the front (true) or sends it to the back.
        std::function<void(bool front)> showBookingScreen;
    };

    PrelBokningFlow(const Widgets &widgets, PrelBokningar *service, QObject *parent = nullptr);

    // Returns the number of rows the code has (0: a code that matched nothing; -1: the search
    // failed).
    int SearchPrelBokningar(const QString &code, int periodLength, const QString &clinicNr);
    PrelBokningChoice DsFancyButton1Click(int periodLength, const QString &clinicNr);

private:
    Widgets m_widgets;
    PrelBokningar *m_service;
};
