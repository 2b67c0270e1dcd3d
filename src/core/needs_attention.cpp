/*
 * Holds the standing attention items in one process-wide map guarded by a mutex. raise and clear
 * decide under the lock whether an item starts or ends, then release the lock before logging, so
 * the log handler never runs while it is held. A repeated raise only renews the reason and logs
 * nothing.
 */
#include "core/needs_attention.h"

#include "core/kiosk_log.h"

NeedsAttention &NeedsAttention::instance()
{
    static NeedsAttention attention;
    return attention;
}

void NeedsAttention::raise(const QString &item, const QString &reason)
{
    QMutexLocker lock(&m_mutex);
    const bool starts = !m_items.contains(item);
    m_items.insert(item, reason);
    lock.unlock();
    if (starts)
        qCWarning(lcAttention).noquote() << "needs attention:" << item << "-" << reason;
}

void NeedsAttention::clear(const QString &item)
{
    QMutexLocker lock(&m_mutex);
    const bool stood = m_items.remove(item) > 0;
    lock.unlock();
    if (stood)
        qCInfo(lcAttention).noquote() << "settled:" << item;
}

bool NeedsAttention::isRaised(const QString &item) const
{
    QMutexLocker lock(&m_mutex);
    return m_items.contains(item);
}

QString NeedsAttention::reason(const QString &item) const
{
    QMutexLocker lock(&m_mutex);
    return m_items.value(item);
}

QStringList NeedsAttention::items() const
{
    QMutexLocker lock(&m_mutex);
    return m_items.keys();
}

void NeedsAttention::reset()
{
    QMutexLocker lock(&m_mutex);
    m_items.clear();
}
