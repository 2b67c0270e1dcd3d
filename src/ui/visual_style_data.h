#pragma once

#include <QByteArray>
#include <QHash>
#include <QPalette>
#include <QString>

#include <optional>

// One carried visual style as a designer writes it: a JSON object with the display name, a few
// base colours (window, button face, texts, highlight, frame), the corner shapes, and optional
// overrides of every derived colour and extra style-sheet rules. See styles/README.md.
struct VisualStyleData
{
    QString name;
    bool dark = false;
    QPalette palette;
    // The application style sheet: the shared template with this style's values filled in.
    QString styleSheet;
    // Every value the template may use, by name ("button", "frame", "radius", ...).
    QHash<QString, QString> values;
};

// Parses a style. Returns no value, with the reason in *error, when the JSON is malformed, the
// name is missing or a colour is not one.
std::optional<VisualStyleData> parseVisualStyle(const QByteArray &json,
                                                const QString &styleSheetTemplate,
                                                QString *error = nullptr);

// Replaces every "@name@" in the template by values[name]; unknown names are left as they are.
QString fillStyleSheet(const QString &styleSheetTemplate, const QHash<QString, QString> &values);
