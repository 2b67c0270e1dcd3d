#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The networks a listener lets peers in from, written as a clinic's technician would:
// "192.168.10.0/24, 10.1.0.0/16", a single address standing for itself. An empty list lets
// everyone in.
class SubnetAllowList
{
public:
    // Entries are separated by commas, semicolons or blanks. An entry that is no network is left
    // out and added to `rejected`, so the caller can say so.
    static SubnetAllowList parse(const QString &setting, QStringList *rejected = nullptr);

    bool allowsAll() const { return m_subnets.isEmpty(); }
    // An IPv4 peer reaching a listener on every address shows as an IPv6-mapped address; it is
    // judged as the IPv4 address it is.
    bool allows(const QHostAddress &address) const;
    // The networks as parsed, for the log.
    QString toString() const;

private:
    QList<QPair<QHostAddress, int>> m_subnets;
};

// The address without IPv6 mapping, so that 10.1.2.3 matches however it arrived.
QHostAddress PlainAddress(const QHostAddress &address);
