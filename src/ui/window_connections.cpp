/*
 * Gathers the SqlConnection objects that are direct children of each top-level widget, appending
 * them window by window.
 */
#include "ui/window_connections.h"

#include "database/sql_connection.h"

#include <QApplication>
#include <QWidget>

QList<SqlConnection *> WindowConnections()
{
    QList<SqlConnection *> connections;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        connections += window->findChildren<SqlConnection *>(Qt::FindDirectChildrenOnly);
    return connections;
}
