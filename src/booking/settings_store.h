#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class SuiteError;
class TVXAdoQuery;

// The integer settings of whole sections as read in one statement. Sections and keys are
// compared without regard to case; the first row read of a setting counts, as with Locate.
class SettingsCounters
{
public:
    // -1 when missing.
    int counter(const QString &section, const QString &key) const;
    // The first one added of a setting counts.
    void add(const QString &section, const QString &key, int counter);

private:
    QHash<QString, int> m_counters;
};

// The database-wide settings in FIELDCOUNTERS, on Database2 through the named queries IniData
// and IniData2. An integer setting is the COUNTER of the row (section, key), -1 when missing;
// a text setting is the FIELDNAME of the first row whose TABLENAME is the key. Keys are compared
// without regard to case. Every call is one transaction of its own and ends with none open.
class SettingsStore
{
public:
    SettingsStore(TVXAdoQuery *iniData, TVXAdoQuery *iniData2);
    ~SettingsStore();

    int GetFieldCounter(const QString &section, const QString &key);
    // The same, for callers that must not act on a guess: throws SuiteError when the setting
    // cannot be read (-1 still means missing).
    int ReadFieldCounter(const QString &section, const QString &key);
    void SetFieldCounter(const QString &section, const QString &key, int value);
    QString GetFieldCounterName(const QString &key);
    void SetFieldCounterName(const QString &key, const QString &text);

    // Every integer setting of the sections, in one statement and no transaction of its own;
    // throws SuiteError when they cannot be read.
    SettingsCounters ReadSections(const QStringList &sections);
    // A failure to read, reported as GetFieldCounter reports its own.
    void ReportReadFailure(const SuiteError &error);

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
    std::unique_ptr<TVXAdoQuery> m_sections;
};

// One section of settings kept between uses, so that a patient's turn does not read the same
// rows again and again: read whole in one statement and read again once it is older than the
// longest age. What staff change takes effect within that age, at once after forget() (the
// administration program's reload), or whenever a fresher read is handed over with keep().
class KeptSettings
{
public:
    using Reader = std::function<SettingsCounters(const QStringList &sections)>;
    explicit KeptSettings(Reader read, std::chrono::seconds longestAge = std::chrono::minutes(1));

    // -1 when missing; throws SuiteError when the section had to be read and could not be.
    int counter(const QString &section, const QString &key);
    void keep(const QString &section, const SettingsCounters &counters);
    // Reads the kept section anew (nothing when none is kept); throws SuiteError when it cannot
    // be read, and what was kept stays.
    void renew();
    void forget();

private:
    bool fresh(const QString &section) const;

    Reader m_read;
    std::chrono::seconds m_longestAge;
    QString m_section;
    SettingsCounters m_counters;
    QDateTime m_readAt;
};
