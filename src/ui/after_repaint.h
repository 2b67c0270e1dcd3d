#pragma once

#include <functional>

class QObject;

// Runs work once the repaints asked for so far have been drawn: it is posted below the priority
// of a window's repaint, which goes first. Nothing runs when context is gone by then.
void RunAfterRepaint(QObject *context, std::function<void()> work);
