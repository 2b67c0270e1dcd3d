#pragma once

#include <QString>

#include <functional>

class SuiteError;
class TVXAdoQuery;

// The database-wide settings in FIELDCOUNTERS, on Database2 through the named queries IniData
// and IniData2. An integer setting is the COUNTER of the row (section, key), -1 when missing;
// a text setting is the FIELDNAME of the first row whose TABLENAME is the key. Keys are compared
// without regard to case. Every call is one transaction of its own and ends with none open.
class SettingsStore
{
public:
    SettingsStore(TVXAdoQuery *iniData, TVXAdoQuery *iniData2);

    int GetFieldCounter(const QString &section, const QString &key);
    // The same, for callers that must not act on a guess: throws SuiteError when the setting
    // cannot be read (-1 still means missing).
    int ReadFieldCounter(const QString &section, const QString &key);
    void SetFieldCounter(const QString &section, const QString &key, int value);
    QString GetFieldCounterName(const QString &key);
    void SetFieldCounterName(const QString &key, const QString &text);

    // Where failures of the other calls go: a message box unless set (a kiosk serving patients
    // logs them instead). `what` is the kiosk's sentence for the failure.
    using FailureReporter = std::function<void(const QString &what, const SuiteError &error)>;
    void setFailureReporter(FailureReporter reporter);

private:
    void reportReadFailure(const SuiteError &error);
    void reportWriteFailure(const SuiteError &error);

    FailureReporter m_failureReporter;
    TVXAdoQuery *m_iniData;
    TVXAdoQuery *m_iniData2;
};
