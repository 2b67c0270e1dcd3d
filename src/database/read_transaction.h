#pragma once

class SqlConnection;

// A read's own transaction when the caller has none open: across the network the server counts
// the read's statements (prepared, run and let go of) as one. It is rolled back when it goes out
// of scope. Should it fail to begin, the read goes on without it, statement by statement.
class ReadTransaction
{
public:
    explicit ReadTransaction(SqlConnection *connection);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

    // A failed statement leaves the transaction unusable: what follows gets a new one.
    void renew();

private:
    void begin();

    SqlConnection *m_connection;
};
