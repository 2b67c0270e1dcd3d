/*
 * Drives the booking list screen between the booking service, the list widget and the keypad's
 * message box. SearchPrelBokningar asks the service for a code's bookings. A failure or an empty
 * result becomes a yellow message; otherwise each item becomes a row tagged with its position, and
 * the list screen comes to the front. DsFancyButton1Click reads the marked row's position back and
 * has the service book it. For every outcome except nothing marked, it clears the list, sends the
 * screen back and shows the outcome text.
 */
#include "kiosk/prel_bokning_flow.h"

#include "core/messages.h"
#include "core/translation.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/touch_list_delegate.h"

#include <QListWidget>

PrelBokningFlow::PrelBokningFlow(const Widgets &widgets, PrelBokningar *service, QObject *parent)
    : QObject(parent)
    , m_widgets(widgets)
    , m_service(service)
{
    // The delegate is built with the list as its parent.
    m_widgets.list->setItemDelegate(new TouchListDelegate(m_widgets.list));
}

int PrelBokningFlow::SearchPrelBokningar(const QString &code,
                                         int periodLength,
                                         const QString &clinicNr)
{
    KeypadFlow &keypad = *m_widgets.keypad;
    // The old rows go first, so a failed or empty search leaves the list empty.
    m_widgets.list->clear();
    const PrelBokningSearch search = m_service->Search(code, periodLength, clinicNr);
    if (search.failed) {
        // An answer like any other: it goes when the patient's turn ends.
        keypad.setMessage(search.message, Qt::black, Qt::yellow);
        keypad.ShowMessageCountdown(0);
        return -1;
    }
    if (search.found == 0) {
        keypad.setMessage(
                Translate(QStringLiteral("Hittade ingen preliminärbokning med angiven kod!"))
                        + QLatin1Char('\n')
                        + Translate(QStringLiteral("Du måste kontakta receptionen.")),
                Qt::black,
                Qt::yellow);
        keypad.ShowMessageCountdown(0);
        return 0;
    }
    m_widgets.showBookingScreen(true);
    for (const PrelBokningItem &item : search.items) {
        auto *row = new QListWidgetItem(item.text, m_widgets.list);
        // The item's own position is stored under kPositionRole, and DsFancyButton1Click later
        // hands it to Choose, not the row index.
        row->setData(kPositionRole, item.position);
    }
    keypad.setMessage(Translate(QStringLiteral("Hittade ")) + QString::number(search.found)
                              + Translate(QStringLiteral(
                                      " preliminärbokningar. Markera den önskade tiden till höger "
                                      "och tryck på 'Välj bokning'")),
                      Qt::white,
                      QColor(0, 128, 0));
    keypad.ShowPrelBokCountdown();
    return search.found;
}

namespace {

// What the patient reads once "Välj bokning" is done.
QString outcomeText(const PrelBokningChoice &choice)
{
    // NotSaved and Failed, and any outcome other than Saved, read as not saved.
    if (choice.outcome != PrelBokningChoice::Outcome::Saved)
        return Translate(QStringLiteral("Bokningen kunde inte sparas.")) + QLatin1Char('\n')
               + Translate(QStringLiteral("Du måste kontakta receptionen."));
    const QString card = choice.cardPrinted
                                 ? QStringLiteral("Ta din tidlapp i skrivaren. Välkommen tillbaka!")
                                 : QStringLiteral("Be receptionen om ett utskrivet tidkort.");
    return Translate(QStringLiteral("Bokningen är sparad.")) + QLatin1Char('\n') + Translate(card);
}

} // namespace

PrelBokningChoice PrelBokningFlow::DsFancyButton1Click(int periodLength, const QString &clinicNr)
{
    const QListWidgetItem *marked = m_widgets.list->currentItem();
    // A current row the patient has deselected counts as none, so -1 goes to the service.
    const int position = marked && marked->isSelected() ? marked->data(kPositionRole).toInt() : -1;
    const PrelBokningChoice choice = m_service->Choose(position, periodLength, clinicNr);
    // With nothing marked, the list screen stays up so the patient can still pick a row.
    if (choice.outcome == PrelBokningChoice::Outcome::NothingMarked) {
        ShowInfo(QStringLiteral("Du måste först markera den önskade bokningen i listan ovan!"));
        return choice;
    }
    // NotSaved and Failed show their detail first; after that, every outcome but NothingMarked
    // takes the same path back to the keypad.
    if (choice.outcome == PrelBokningChoice::Outcome::NotSaved)
        ShowSlotBookingMessage(choice.slotResult);
    else if (choice.outcome == PrelBokningChoice::Outcome::Failed)
        ShowInfo(choice.message);
    m_widgets.list->clear();
    m_widgets.showBookingScreen(false);
    const QString text = outcomeText(choice);
    m_widgets.keypad->setMessage(text, Qt::black, Qt::yellow);
    m_widgets.keypad->ShowMessageCountdown(0);
    return choice;
}
