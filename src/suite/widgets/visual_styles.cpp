/*
 * Keeps the active visual style's name in a file-level string that starts as kWindows, and builds
 * the list of known names by putting kWindows ahead of a fixed list of carried style names.
 * switchTo checks a name against that combined list and stores it only when it is found. The
 * stored name is never cleared, so a failed switch leaves the previous name active.
 */
#include "suite/widgets/visual_styles.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace VisualStyles {
namespace {

QString g_active = kWindows;

// Display names of the carried styles, in resource order.
const QStringList &carriedNames()
{
    // Built once, on the first call, and returned by reference; names() copies it on every call.
    static const QStringList list = {
            QStringLiteral("Amakrits"), QStringLiteral("Amethyst Kamri"),
            QStringLiteral("Aqua Graphite"), QStringLiteral("Aqua Light Slate"),
            QStringLiteral("Auric"), QStringLiteral("Carbon"),
            QStringLiteral("Charcoal Dark Slate"), QStringLiteral("Cobalt XEMedia"),
            QStringLiteral("Cyan Dusk"), QStringLiteral("Cyan Night"),
            QStringLiteral("Emerald Light Slate"), QStringLiteral("Golden Graphite"),
            QStringLiteral("Iceberg Classico"), QStringLiteral("Lavender Classico"),
            QStringLiteral("Light"), QStringLiteral("Luna"),
            QStringLiteral("Metropolis UI Black"), QStringLiteral("Metropolis UI Blue"),
            QStringLiteral("Metropolis UI Dark"), QStringLiteral("Metropolis UI Green"),
            QStringLiteral("Obsidian"), QStringLiteral("Ruby Graphite"),
            QStringLiteral("Sapphire Kamri"), QStringLiteral("Silver"),
            QStringLiteral("Slate Classico"), QStringLiteral("Smokey Quartz Kamri"),
            QStringLiteral("Turquoise Gray"),
    };
    return list;
}

} // namespace

QStringList names()
{
    return QStringList{kWindows} + carriedNames();
}

QString activeName()
{
    return g_active;
}

bool switchTo(const QString &name)
{
    const QStringList all = names();
    // indexOf matches the whole string, case-sensitively, so "windows" or a name with a trailing
    // blank is rejected and false is returned.
    const qsizetype index = all.indexOf(name);
    if (index < 0)
        return false;
    g_active = all[index];
    return true;
}

} // namespace VisualStyles
