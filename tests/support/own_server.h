#pragma once

#include <QString>

// A PostgreSQL server of one test's own (tests/support/pg_cluster.sh), which the test stops and
// starts again without disturbing the server other tests share.
class OwnServer
{
public:
    OwnServer();
    ~OwnServer();
    OwnServer(const OwnServer &) = delete;
    OwnServer &operator=(const OwnServer &) = delete;

    bool running() const { return !m_dir.isEmpty(); }
    // The ADO connection string of its postgres database.
    QString connectionString() const { return m_connectionString; }
    // The libpq key=value form, as NUVO_TEST_PG gives it.
    QString conninfo() const { return m_conninfo; }
    // Stops the server at once, as a crash or a pulled cable would.
    void stop();
    // Starts it again on its port.
    void start();
    // Every process of the server stops where it stands (a stuck machine, a cut-off network):
    // connections stay open and take what is sent, but nothing answers until resume().
    void pause();
    void resume();

private:
    static QString run(QStringList arguments);

    QString m_dir;
    QString m_port;
    QString m_conninfo;
    QString m_connectionString;
};
