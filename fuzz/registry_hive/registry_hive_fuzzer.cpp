// Feeds arbitrary bytes as a registry hive file, then writes one value into it, and checks what
// the settings rely on: every value reads back as it was written, and a write leaves the other
// values of the hive as they were.
#include "common/fuzz_support.h"

#include "platform/linux/ini_registry_store.h"

#include <QList>

using platform::IniRegistryStore;
using platform::RegistryHive;

namespace {

struct Witness
{
    QString keyPath;
    QString name;
    bool found = false;
    QString value;
};

// The values the hive holds as its lines give them (a few; the hive may be large).
QList<Witness> witnesses(const QByteArray &hive)
{
    QList<Witness> all;
    QString section;
    for (QByteArray line : hive.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QString text = QString::fromUtf8(line);
        if (text.size() >= 2 && text.front() == QLatin1Char('[') && text.back() == QLatin1Char(']'))
            section = text.mid(1, text.size() - 2);
        else if (const qsizetype equals = text.indexOf(QLatin1Char('=')); equals > 0)
            all.append({section,
                        IniRegistryStore::unescapeName(QStringView(text).first(equals)),
                        false,
                        {}});
        if (all.size() == 8)
            break;
    }
    return all;
}

void registryHiveTarget(QByteArrayView input)
{
    Fuzz::Input parts(input);
    const QString keyPath = QString::fromUtf8(parts.part());
    const QString name = QString::fromUtf8(parts.part());
    const QString value = QString::fromUtf8(parts.part());
    const QByteArray hive = parts.rest().toByteArray();

    const QString path = Fuzz::scratchFile(QStringLiteral("registry.ini"));
    Fuzz::check(Fuzz::writeFile(path, hive), "cannot write the scratch hive");
    IniRegistryStore store(path, Fuzz::scratchFile(QStringLiteral("machine.ini")));

    QList<Witness> before = witnesses(hive);
    for (Witness &witness : before)
        witness.found = store.readValue(
                RegistryHive::CurrentUser, witness.keyPath, witness.name, &witness.value);
    QString ignored;
    store.readValue(RegistryHive::CurrentUser, keyPath, name, &ignored);

    // The suite writes no default (nameless) value and no key without a path.
    if (keyPath.isEmpty() || name.isEmpty())
        return;
    QString error;
    if (!store.writeValue(RegistryHive::CurrentUser, keyPath, name, value, &error))
        return;
    QString read;
    Fuzz::check(store.readValue(RegistryHive::CurrentUser, keyPath, name, &read),
                "a value written cannot be read",
                value);
    Fuzz::check(read == value, "a value reads back changed", value, read);

    for (const Witness &witness : std::as_const(before)) {
        if (witness.keyPath.compare(keyPath, Qt::CaseInsensitive) == 0
            && witness.name.compare(name, Qt::CaseInsensitive) == 0) {
            continue;
        }
        QString now;
        const bool found
                = store.readValue(RegistryHive::CurrentUser, witness.keyPath, witness.name, &now);
        Fuzz::check(found == witness.found && now == witness.value,
                    "a write changed another value",
                    witness.keyPath + u'\\' + witness.name + u'=' + witness.value,
                    now);
    }
}

} // namespace

NUVO_FUZZ_TARGET("registry_hive", registryHiveTarget)
