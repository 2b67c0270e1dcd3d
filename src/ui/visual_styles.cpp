#include "ui/visual_styles.h"

#include "ui/color_value.h"
#include "ui/visual_style_data.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyle>
#include <QStyleFactory>
#include <QtDebug>

#include <vector>

// The style data is compiled into this static library; make sure its resources are registered
// before the first look-up, whichever program links us.
static void initVisualStyleResources()
{
    Q_INIT_RESOURCE(visual_styles);
}

namespace VisualStyles {
namespace {

const QString kResourceFolder = QStringLiteral(":/visual-styles/styles");
const QString kStyleSheetTemplate = QStringLiteral(":/visual-styles/base.qss");
// Every carried style is drawn by this widget style, dressed with the style's palette and sheet.
const QString kCarriedWidgetStyle = QStringLiteral("Fusion");

QString readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

class StyleEngine
{
public:
    static StyleEngine &instance()
    {
        static StyleEngine engine;
        return engine;
    }

    QStringList names() const;
    const QString &activeName() const { return m_activeName; }
    bool switchTo(const QString &name);
    QPalette activePalette();

private:
    StyleEngine();
    void rememberSystemLook();
    void applyToApplication(const VisualStyleData *style);

    std::vector<VisualStyleData> m_styles;
    QString m_activeName = kWindows;
    const VisualStyleData *m_active = nullptr; // nullptr: the plain system look

    bool m_systemLookKnown = false;
    QString m_systemStyleName;
    QString m_appliedWidgetStyle;
    QPalette m_systemPalette;
};

StyleEngine::StyleEngine()
{
    initVisualStyleResources();
    const QString sheetTemplate = readResource(kStyleSheetTemplate);
    const QStringList files
            = QDir(kResourceFolder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        QFile resource(kResourceFolder + u'/' + file);
        if (!resource.open(QIODevice::ReadOnly))
            continue;
        QString error;
        auto style = parseVisualStyle(resource.readAll(), sheetTemplate, &error);
        if (!style) {
            // A broken style is left out of the list rather than stopping the kiosk.
            qWarning("Visual style %s left out: %s", qPrintable(file), qPrintable(error));
            continue;
        }
        m_styles.push_back(std::move(*style));
    }
}

QStringList StyleEngine::names() const
{
    QStringList result{kWindows};
    for (const VisualStyleData &style : m_styles) {
        if (style.name != kHighContrast)
            result.append(style.name);
    }
    return result;
}

bool StyleEngine::switchTo(const QString &name)
{
    const VisualStyleData *target = nullptr;
    if (name != kWindows) {
        const auto found = std::find_if(m_styles.begin(),
                                        m_styles.end(),
                                        [&](const VisualStyleData &s) { return s.name == name; });
        if (found == m_styles.end())
            return false;
        target = &*found;
    }
    rememberSystemLook();
    m_active = target;
    m_activeName = target ? target->name : kWindows;
    applyToApplication(target);
    return true;
}

// The plain system look is what the application had before our first switch.
void StyleEngine::rememberSystemLook()
{
    if (m_systemLookKnown || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    m_systemLookKnown = true;
    m_systemStyleName = QApplication::style()->name();
    m_appliedWidgetStyle = m_systemStyleName;
    m_systemPalette = QApplication::palette();
}

void StyleEngine::applyToApplication(const VisualStyleData *style)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    // The application owns (and deletes) the style it is given, so a fresh one every time.
    // Under a style sheet the application's style is a wrapper without a name, so the engine
    // remembers which one it set.
    const QString widgetStyle = style ? kCarriedWidgetStyle : m_systemStyleName;
    if (m_appliedWidgetStyle.compare(widgetStyle, Qt::CaseInsensitive) != 0) {
        if (QStyle *created = QStyleFactory::create(widgetStyle))
            QApplication::setStyle(created);
        m_appliedWidgetStyle = widgetStyle;
    }
    QApplication::setPalette(style ? style->palette : m_systemPalette);
    // Setting a sheet again repolishes every widget, even when it is the same sheet.
    const QString sheet = style ? style->styleSheet : QString();
    if (app->styleSheet() != sheet)
        app->setStyleSheet(sheet);
}

QPalette StyleEngine::activePalette()
{
    if (m_active)
        return m_active->palette;
    if (m_systemLookKnown)
        return m_systemPalette;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QGuiApplication::palette();
    return QPalette();
}

struct SystemRole
{
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// Where each system colour lives in a palette (the same pairing the platform's own palette uses).
std::optional<SystemRole> paletteRoleOf(quint8 index)
{
    using P = QPalette;
    switch (static_cast<SystemColor>(index)) {
    case SystemColor::ScrollBar:
    case SystemColor::ActiveBorder:
    case SystemColor::InactiveBorder:
    case SystemColor::BtnFace:
        return SystemRole{P::Active, P::Button};
    case SystemColor::Background:
    case SystemColor::BtnShadow:
        return SystemRole{P::Active, P::Dark};
    case SystemColor::ActiveCaption:
    case SystemColor::Highlight:
    case SystemColor::GradientActiveCaption:
    case SystemColor::MenuHighlight:
        return SystemRole{P::Active, P::Highlight};
    case SystemColor::InactiveCaption:
    case SystemColor::AppWorkspace:
        return SystemRole{P::Active, P::Mid};
    case SystemColor::Menu:
    case SystemColor::MenuBar:
        return SystemRole{P::Active, P::Window};
    case SystemColor::Window:
        return SystemRole{P::Active, P::Base};
    case SystemColor::WindowFrame:
    case SystemColor::DarkShadow3D:
        return SystemRole{P::Active, P::Shadow};
    // Window text is the default colour of captions on panels and buttons alike.
    case SystemColor::MenuText:
    case SystemColor::WindowText:
        return SystemRole{P::Active, P::WindowText};
    case SystemColor::CaptionText:
    case SystemColor::HighlightText:
        return SystemRole{P::Active, P::HighlightedText};
    case SystemColor::GrayText:
        return SystemRole{P::Disabled, P::Text};
    case SystemColor::BtnText:
        return SystemRole{P::Active, P::ButtonText};
    case SystemColor::InactiveCaptionText:
        return SystemRole{P::Disabled, P::WindowText};
    case SystemColor::BtnHighlight:
        return SystemRole{P::Active, P::Light};
    case SystemColor::Light3D:
    case SystemColor::GradientInactiveCaption:
        return SystemRole{P::Active, P::Midlight};
    case SystemColor::InfoText:
        return SystemRole{P::Active, P::ToolTipText};
    case SystemColor::InfoBk:
        return SystemRole{P::Active, P::ToolTipBase};
    case SystemColor::HotLight:
        return SystemRole{P::Active, P::Link};
    }
    return std::nullopt;
}

} // namespace

QStringList names()
{
    return StyleEngine::instance().names();
}

QString activeName()
{
    return StyleEngine::instance().activeName();
}

bool switchTo(const QString &name)
{
    return StyleEngine::instance().switchTo(name);
}

QPalette activePalette()
{
    return StyleEngine::instance().activePalette();
}

QColor systemColor(quint8 index)
{
    const auto where = paletteRoleOf(index);
    if (!where)
        return {};
    return activePalette().color(where->group, where->role);
}

} // namespace VisualStyles
