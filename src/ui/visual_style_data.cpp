/*
 * Turns a designer's JSON style into a palette, a filled-in style sheet and a table of named
 * values. parseVisualStyle parses the JSON and hands the object to a StyleBuilder. Its read checks
 * the name and colours, clamps the shape numbers, decides darkness and derives each colour left
 * out; build then maps the table onto palette roles and fills the template with fillStyleSheet.
 * Colours and numbers share one string table keyed by name.
 */
#include "ui/visual_style_data.h"

#include "ui/color_value.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The colours a style must give; everything else is derived from them unless given too.
const char *const kRequiredColors[] = {
        "window",
        "windowText",
        "base",
        "text",
        "button",
        "buttonText",
        "highlight",
        "highlightedText",
        "frame",
};

QString hex(const QColor &color)
{
    // HexRgb gives "#rrggbb" and drops alpha, so every colour in the table, given or derived, has
    // one form for the style sheet.
    return color.name(QColor::HexRgb);
}

class StyleBuilder
{
public:
    bool read(const QJsonObject &root, QString *error);
    VisualStyleData build(const QString &styleSheetTemplate) const;

private:
    // A key with no entry gives an invalid QColor. A derived key reads back the value just stored,
    // so derivation order counts.
    QColor color(const QString &key) const { return QColor(m_values.value(key)); }
    void derive(const QString &key, const QColor &value);
    void deriveColors(int gloss);
    QPalette palette() const;

    QString m_name;
    bool m_dark = false;
    QHash<QString, QString> m_values;
};

bool StyleBuilder::read(const QJsonObject &root, QString *error)
{
    m_name = root.value(QStringLiteral("name")).toString().trimmed();
    if (m_name.isEmpty()) {
        *error = QStringLiteral("the style has no name");
        return false;
    }
    const QJsonObject colors = root.value(QStringLiteral("colors")).toObject();
    for (auto it = colors.begin(); it != colors.end(); ++it) {
        // A value that is not a JSON string reads as empty and fails here. Keys beyond the known
        // ones are kept and reach the template.
        const QColor value = QColor::fromString(it.value().toString());
        if (!value.isValid()) {
            *error = QStringLiteral("\"%1\" is not a colour: %2")
                             .arg(it.key(), it.value().toString());
            return false;
        }
        m_values.insert(it.key(), hex(value));
    }
    // Checked after all given colours are read; the first absent one in list order is reported.
    for (const char *key : kRequiredColors) {
        if (!m_values.contains(QLatin1String(key))) {
            *error = QStringLiteral("the colour \"%1\" is missing").arg(QLatin1String(key));
            return false;
        }
    }
    const QJsonObject shape = root.value(QStringLiteral("shape")).toObject();
    // toInt returns the default for an absent or non-integer value, and 60 clamps to 40.
    // fieldRadius is min(radius, 4): radius 10 gives 4, radius 2 gives 2.
    const int radius = std::clamp(shape.value(QStringLiteral("radius")).toInt(4), 0, 40);
    const int frameWidth = std::clamp(shape.value(QStringLiteral("frameWidth")).toInt(1), 0, 6);
    const int gloss = std::clamp(shape.value(QStringLiteral("gloss")).toInt(20), 0, 100);
    // These keys are written after the colours, so they replace any colour given under the same
    // name.
    m_values.insert(QStringLiteral("radius"), QString::number(radius));
    m_values.insert(QStringLiteral("fieldRadius"), QString::number(std::min(radius, 4)));
    m_values.insert(QStringLiteral("frameWidth"), QString::number(frameWidth));
    m_values.insert(QStringLiteral("extraStyleSheet"),
                    root.value(QStringLiteral("styleSheet")).toString());
    // An explicit "dark" flag wins; otherwise a window colour such as #202020, lightness 32,
    // counts as dark.
    m_dark = root.contains(QStringLiteral("dark"))
                     ? root.value(QStringLiteral("dark")).toBool()
                     : color(QStringLiteral("window")).lightness() < 128;
    // Needs m_dark set first, because the light, dark and buttonTop derivations depend on it.
    deriveColors(gloss);
    return true;
}

// Keeps a value the designer gave; otherwise derives it.
void StyleBuilder::derive(const QString &key, const QColor &value)
{
    if (!m_values.contains(key))
        m_values.insert(key, hex(value));
}

void StyleBuilder::deriveColors(int gloss)
{
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    const QColor button = color(QStringLiteral("button"));
    const QColor base = color(QStringLiteral("base"));
    const QColor highlight = color(QStringLiteral("highlight"));

    derive(QStringLiteral("alternateBase"), blendRgb(base, button, 25));
    derive(QStringLiteral("light"), blendRgb(button, white, m_dark ? 30 : 75));
    derive(QStringLiteral("dark"), blendRgb(button, black, m_dark ? 45 : 35));
    derive(QStringLiteral("shadow"), blendRgb(button, black, 75));
    // Reads "light" after it was given or derived just above, so midlight and mid must stay after
    // light and dark.
    derive(QStringLiteral("midlight"), blendRgb(button, color(QStringLiteral("light")), 50));
    derive(QStringLiteral("mid"), blendRgb(button, color(QStringLiteral("dark")), 50));
    derive(QStringLiteral("link"), highlight);
    derive(QStringLiteral("toolTipBase"), blendRgb(base, highlight, 10));
    derive(QStringLiteral("toolTipText"), color(QStringLiteral("text")));
    derive(QStringLiteral("placeholderText"), blendRgb(color(QStringLiteral("text")), base, 50));
    derive(QStringLiteral("disabledText"), blendRgb(color(QStringLiteral("text")), base, 55));
    derive(QStringLiteral("disabledWindowText"),
           blendRgb(color(QStringLiteral("windowText")), color(QStringLiteral("window")), 55));
    derive(QStringLiteral("disabledButtonText"),
           blendRgb(color(QStringLiteral("buttonText")), button, 55));
    // Dark styles get half the gloss on the top: gloss 20 gives 10. The bottom uses gloss / 4,
    // which is 5, in integer division.
    derive(QStringLiteral("buttonTop"), blendRgb(button, white, m_dark ? gloss / 2 : gloss));
    derive(QStringLiteral("buttonBottom"), blendRgb(button, black, gloss / 4));
    derive(QStringLiteral("hoverTop"), blendRgb(color(QStringLiteral("buttonTop")), highlight, 18));
    derive(QStringLiteral("hoverBottom"),
           blendRgb(color(QStringLiteral("buttonBottom")), highlight, 18));
    derive(QStringLiteral("pressed"), blendRgb(button, highlight, 35));
}

QPalette StyleBuilder::palette() const
{
    struct Role
    {
        QPalette::ColorRole role;
        const char *key;
    };
    static const Role roles[] = {
            {QPalette::Window, "window"},
            {QPalette::WindowText, "windowText"},
            {QPalette::Base, "base"},
            {QPalette::AlternateBase, "alternateBase"},
            {QPalette::Text, "text"},
            {QPalette::Button, "button"},
            {QPalette::ButtonText, "buttonText"},
            {QPalette::BrightText, "highlightedText"},
            {QPalette::Highlight, "highlight"},
            {QPalette::HighlightedText, "highlightedText"},
            {QPalette::Light, "light"},
            {QPalette::Midlight, "midlight"},
            {QPalette::Mid, "mid"},
            {QPalette::Dark, "dark"},
            {QPalette::Shadow, "shadow"},
            {QPalette::Link, "link"},
            {QPalette::LinkVisited, "link"},
            {QPalette::ToolTipBase, "toolTipBase"},
            {QPalette::ToolTipText, "toolTipText"},
            {QPalette::PlaceholderText, "placeholderText"},
    };
    QPalette result;
    // setColor without a group sets every colour group; BrightText and LinkVisited reuse
    // highlightedText and link.
    for (const Role &entry : roles)
        result.setColor(entry.role, color(QLatin1String(entry.key)));
    // The disabled texts come after the loop, or the all-group settings would replace them.
    result.setColor(QPalette::Disabled, QPalette::Text, color(QStringLiteral("disabledText")));
    result.setColor(
            QPalette::Disabled, QPalette::WindowText, color(QStringLiteral("disabledWindowText")));
    result.setColor(
            QPalette::Disabled, QPalette::ButtonText, color(QStringLiteral("disabledButtonText")));
    return result;
}

VisualStyleData StyleBuilder::build(const QString &styleSheetTemplate) const
{
    VisualStyleData data;
    data.name = m_name;
    data.dark = m_dark;
    data.palette = palette();
    data.values = m_values;
    // m_values already holds the derived colours, so the template can use any of them and the
    // caller gets them in values.
    data.styleSheet = fillStyleSheet(styleSheetTemplate, m_values);
    return data;
}

} // namespace

std::optional<VisualStyleData>
parseVisualStyle(const QByteArray &json, const QString &styleSheetTemplate, QString *error)
{
    QString reason;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    StyleBuilder builder;
    // Valid JSON that is an array or a scalar has no parse error, so it is reported as not an
    // object.
    if (!document.isObject())
        reason = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                              : QStringLiteral("not an object");
    else if (builder.read(document.object(), &reason))
        return builder.build(styleSheetTemplate);
    if (error)
        *error = reason;
    return std::nullopt;
}

QString fillStyleSheet(const QString &styleSheetTemplate, const QHash<QString, QString> &values)
{
    // Static, so the pattern is compiled once. A name must start with a letter, so "@1@" is not a
    // placeholder.
    static const QRegularExpression placeholder(QStringLiteral("@([A-Za-z][A-Za-z0-9]*)@"));
    QString result;
    qsizetype copied = 0;
    auto it = placeholder.globalMatch(styleSheetTemplate);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const auto value = values.constFind(match.captured(1));
        // An unknown name leaves copied where it was, so the placeholder is copied verbatim with
        // the next chunk: in "@a@@b@" with only b known, the result is "@a@" followed by b's
        // value.
        if (value == values.constEnd())
            continue;
        result += QStringView(styleSheetTemplate).mid(copied, match.capturedStart() - copied);
        result += *value;
        copied = match.capturedEnd();
    }
    result += QStringView(styleSheetTemplate).mid(copied);
    return result;
}
