#include "messaging/peer_eviction.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Which connection gives up its place when the relay is full, as a table of listeners.
class TestPeerEviction : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
};

namespace {

const QDateTime kNow(QDate(2026, 12, 14), QTime(8, 0));
constexpr qint64 kIdleMs = 60'000;

// Connections separated by blanks, each a letter and a number of seconds since it was last heard:
// "s" said nothing yet, "a<sec>" identified, "u<sec>" never identified; a trailing "!" marks one
// that may not go (the server's own client, or another address's).
std::vector<EvictionCandidate> listener(const QString &connections)
{
    std::vector<EvictionCandidate> result;
    for (QString text : connections.split(u' ', Qt::SkipEmptyParts)) {
        EvictionCandidate candidate;
        candidate.eligible = !text.endsWith(QLatin1Char('!'));
        text.remove(QLatin1Char('!'));
        if (text != QLatin1String("s")) {
            candidate.identified = text.startsWith(QLatin1Char('a'));
            candidate.lastHeard = kNow.addSecs(-text.mid(1).toInt());
        }
        result.push_back(candidate);
    }
    return result;
}

} // namespace

void TestPeerEviction::choice_data()
{
    QTest::addColumn<QString>("connections");
    QTest::addColumn<int>("evicted");

    QTest::newRow("empty") << u""_s << -1;
    QTest::newRow("all busy") << u"a5 u10 a59"_s << -1;
    QTest::newRow("silent newcomer goes first, the longest-standing") << u"a300 s s"_s << 1;
    QTest::newRow("silent before idle unidentified") << u"u300 s"_s << 1;
    QTest::newRow("own client never goes") << u"s! a5"_s << -1;
    QTest::newRow("idle unidentified before idle identified") << u"u120 a600 a120"_s << 0;
    QTest::newRow("latest idle unidentified") << u"u120 u300 a5"_s << 1;
    QTest::newRow("latest idle identified") << u"a600 a120 a5"_s << 1;
    QTest::newRow("idle exactly at the limit") << u"a60"_s << 0;
    QTest::newRow("just under the idle limit") << u"a59"_s << -1;
    QTest::newRow("another address's are kept") << u"u600! s! a120"_s << 2;
}

void TestPeerEviction::choice()
{
    QFETCH(QString, connections);
    QFETCH(int, evicted);
    QCOMPARE(ConnectionToEvict(listener(connections), kNow, kIdleMs), evicted);
}

QTEST_GUILESS_MAIN(TestPeerEviction)
#include "test_peer_eviction.moc"
