#include "suite/progress.h"

// No progress display program is linked yet; these are the places its calls go.
void ShowProgress(const QString &, const QString &) {}

void HideProgress(bool) {}
