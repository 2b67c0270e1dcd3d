/*
 * Turns a setting string into a list of network and prefix-length pairs and checks peer addresses
 * against it: parse fills the list, and allows and toString only read it. Both the stored networks
 * and every address checked pass through PlainAddress, so an IPv4 address compares the same
 * whether it arrived plain or IPv6-mapped. An empty list allows every address.
 */
#include "messaging/subnet_allow_list.h"

#include <QRegularExpression>

SubnetAllowList SubnetAllowList::parse(const QString &setting, QStringList *rejected)
{
    SubnetAllowList list;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    const QStringList entries = setting.split(separators, Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(entry);
        // parseSubnet takes "10.1" for 10.1.0.0/16; a lone address is only itself.
        if (!entry.contains(QLatin1Char('/'))) {
            // Whole addresses only: "10.1" would otherwise be read as 10.0.0.1.
            const bool ipv6 = entry.contains(QLatin1Char(':'));
            // Only an entry with a colon or exactly three dots is tried as an address; "10.1" gets
            // a null address and ends up rejected.
            const QHostAddress address = ipv6 || entry.count(QLatin1Char('.')) == 3
                                                 ? QHostAddress(entry)
                                                 : QHostAddress();
            subnet = address.isNull()
                             ? QPair<QHostAddress, int>()
                             : qMakePair(address,
                                         address.protocol() == QAbstractSocket::IPv4Protocol ? 32
                                                                                             : 128);
        }
        // A failed parse shows as a null address or a negative prefix; either one puts the entry
        // into `rejected`.
        if (subnet.first.isNull() || subnet.second < 0) {
            if (rejected)
                rejected->append(entry);
            continue;
        }
        // The network is stored unmapped, matching the unmapped form that allows() compares.
        subnet.first = PlainAddress(subnet.first);
        list.m_subnets.append(subnet);
    }
    return list;
}

bool SubnetAllowList::allows(const QHostAddress &address) const
{
    if (m_subnets.isEmpty())
        return true;
    const QHostAddress plain = PlainAddress(address);
    for (const auto &subnet : m_subnets) {
        if (plain.isInSubnet(subnet))
            return true;
    }
    return false;
}

QString SubnetAllowList::toString() const
{
    QStringList written;
    // Each network is written in the same "address/prefix" form that parse reads.
    for (const auto &subnet : m_subnets)
        written << subnet.first.toString() + QLatin1Char('/') + QString::number(subnet.second);
    return written.join(QStringLiteral(", "));
}

// toIPv4Address succeeds for plain IPv4 and IPv4-mapped IPv6 addresses; any other address is
// returned unchanged.
QHostAddress PlainAddress(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}
