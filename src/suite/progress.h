#pragma once

#include <QString>

// The suite's progress display. Message boxes hide it first so that nothing covers them.
// The display program link itself is not wired in yet: showing and hiding do nothing.
void ShowProgress(const QString &caption, const QString &text);
void HideProgress(bool now);
