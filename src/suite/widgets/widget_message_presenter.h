#pragma once

#include "suite/messages.h"

// Shows the suite's boxes as the platform's standard message dialogs.
class WidgetMessagePresenter : public MessagePresenter
{
public:
    int present(const MessageBoxRequest &request) override;

    // Installs one presenter for the application's life.
    static void install();
};
