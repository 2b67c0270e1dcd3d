#pragma once

#include <QString>

#include <stdexcept>

// An error the suite raises; the message is the text a person is shown.
class SuiteError : public std::runtime_error
{
public:
    explicit SuiteError(const QString &message)
        : std::runtime_error(message.toStdString())
    {}
    QString message() const { return QString::fromStdString(what()); }
};
