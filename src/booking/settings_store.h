#pragma once

#include <QString>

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
    void SetFieldCounter(const QString &section, const QString &key, int value);
    QString GetFieldCounterName(const QString &key);
    void SetFieldCounterName(const QString &key, const QString &text);

private:
    TVXAdoQuery *m_iniData;
    TVXAdoQuery *m_iniData2;
};
