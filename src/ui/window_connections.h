#pragma once

#include <QList>

class SqlConnection;

// The database connections the windows own (their direct children), window by window in the
// order the application lists its top-level windows. Connections owned by nothing, such as a
// temporary one of the connection set-up, are not among them.
QList<SqlConnection *> WindowConnections();
