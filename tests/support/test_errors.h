#pragma once

#include "core/suite_error.h"

#include <QString>

#include <functional>

// The message of the SuiteError an action raises; empty when it raises none.
inline QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const SuiteError &error) {
        return error.message();
    }
    return QString();
}
