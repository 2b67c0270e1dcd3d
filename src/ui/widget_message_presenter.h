#pragma once

#include "core/messages.h"

#include <QList>
#include <QPointer>

class QMessageBox;

// Shows the suite's boxes as the platform's message dialogs, with the kiosk's own words on
// buttons a finger can hit. A box with a time-out counts its seconds down under its text and
// closes by itself with its safe answer.
class WidgetMessagePresenter : public MessagePresenter
{
public:
    // A button a finger hits on a touch screen (about 15 mm on a 19-inch panel).
    static constexpr int kButtonWidth = 180;
    static constexpr int kButtonHeight = 64;
    static constexpr int kButtonPointSize = 18;

    int present(const MessageBoxRequest &request) override;
    void dismissAll() override;

    // Installs one presenter for the application's life.
    static void install();

private:
    int showBox(const MessageBoxRequest &request);

    QList<QPointer<QMessageBox>> m_open;
};
