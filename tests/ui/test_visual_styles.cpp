/*
 * Exercises the visual styles end to end: the list of style names, switching the application's
 * palette and style sheet to each style, the darkness and text contrast of chosen styles, how
 * system colour values resolve against the active palette, and the parsing of style documents and
 * filling of @name@ placeholders in a sheet. initTestCase() records the platform's own style and
 * palette before any switch, so windowsRestoresTheSystemLook can compare against them. cleanup()
 * returns to Windows after each test function, so a style chosen by one test does not carry into
 * the next.
 */
#include "ui/color_value.h"
#include "ui/visual_style_data.h"
#include "ui/visual_styles.h"

#include <QApplication>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <QWidget>

// Counts the style changes a widget is sent.
class StyleChangeCounter : public QObject
{
public:
    // Watches only the widget it is given, and only events that reach it after construction.
    explicit StyleChangeCounter(QWidget *widget) { widget->installEventFilter(this); }
    // Raised once per QEvent::StyleChange and starts at zero, so a test can read it right after
    // the action it measures.
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        // Returning false lets every event, style changes included, still reach the widget, so
        // counting does not change what is being measured.
        return false;
    }
};

class TestVisualStyles : public QObject
{
    Q_OBJECT

private:
    // Both are read before any style is switched, so they hold the platform's look for
    // windowsRestoresTheSystemLook.
    QString m_systemStyle;
    QPalette m_systemPalette;

    // Wraps a comma-separated list of colour entries in a minimal style document whose name is
    // always Test, the name styleData expects back.
    static QByteArray styleJson(const QByteArray &colors)
    {
        return "{\"name\": \"Test\", \"colors\": {" + colors + "}}";
    }
    // A full set of colours that parseVisualStyle accepts; its window #101010 is near black,
    // matching the dark flag styleData expects.
    static QByteArray requiredColors()
    {
        return "\"window\": \"#101010\", \"windowText\": \"#f0f0f0\", \"base\": \"#202020\", "
               "\"text\": \"#e0e0e0\", \"button\": \"#303030\", \"buttonText\": \"#ffffff\", "
               "\"highlight\": \"#0080ff\", \"highlightedText\": \"#000000\", \"frame\": "
               "\"#050505\"";
    }

private slots:
    void initTestCase()
    {
        m_systemStyle = QApplication::style()->name();
        m_systemPalette = QApplication::palette();
    }
    // Runs after every test function, failed ones included.
    void cleanup() { VisualStyles::switchTo(VisualStyles::kWindows); }

    void namesInResourceOrder()
    {
        // QCOMPARE on a QStringList checks order as well as content, so adding, renaming or
        // reordering a style means changing this list too; Windows is expected first.
        const QStringList expected = {
                "Windows",
                "Amakrits",
                "Amethyst Kamri",
                "Aqua Graphite",
                "Aqua Light Slate",
                "Auric",
                "Carbon",
                "Charcoal Dark Slate",
                "Cobalt XEMedia",
                "Cyan Dusk",
                "Cyan Night",
                "Emerald Light Slate",
                "Golden Graphite",
                "Iceberg Classico",
                "Lavender Classico",
                "Light",
                "Luna",
                "Metropolis UI Black",
                "Metropolis UI Blue",
                "Metropolis UI Dark",
                "Metropolis UI Green",
                "Obsidian",
                "Ruby Graphite",
                "Sapphire Kamri",
                "Silver",
                "Slate Classico",
                "Smokey Quartz Kamri",
                "Turquoise Gray",
        };
        QCOMPARE(VisualStyles::names(), expected);
    }

    // Every carried style can be switched to, dresses the application completely (no
    // placeholder left in its sheet) and looks different from every other one.
    void everyStyleIsCompleteAndDistinct()
    {
        QSet<QString> looks;
        // mid(1) skips Windows, whose sheet is empty (see windowsRestoresTheSystemLook) and would
        // fail the sheet check below.
        const QStringList names = VisualStyles::names().mid(1);
        for (const QString &name : names) {
            QVERIFY2(VisualStyles::switchTo(name), qPrintable(name));
            QCOMPARE(VisualStyles::activeName(), name);
            const QString sheet = qApp->styleSheet();
            QVERIFY2(!sheet.isEmpty(), qPrintable(name));
            // Any @word@ still in the sheet is a placeholder that had no value, since
            // fillStyleSheet keeps unknown names as they are.
            const auto leftOver = QRegularExpression(QStringLiteral("@[A-Za-z]+@")).match(sheet);
            QVERIFY2(!leftOver.hasMatch(), qPrintable(name + u' ' + leftOver.captured()));
            const QPalette palette = QApplication::palette();
            // The hex names of Window, Button and Highlight form a fingerprint, e.g.
            // #101010#303030#0080ff; two styles sharing all three count as the same look.
            const QString look = palette.color(QPalette::Window).name()
                                 + palette.color(QPalette::Button).name()
                                 + palette.color(QPalette::Highlight).name();
            // Checked before inserting, so the style reported on failure is the second of the two
            // that look alike.
            QVERIFY2(!looks.contains(look), qPrintable(name));
            looks.insert(look);
        }
    }

    // Only these nine styles are claimed dark or light; the others are not checked for darkness
    // here.
    void darkAndLightAsNamed_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("dark");
        QTest::addRow("Carbon") << "Carbon" << true;
        QTest::addRow("Obsidian") << "Obsidian" << true;
        QTest::addRow("Cyan Night") << "Cyan Night" << true;
        QTest::addRow("Metropolis UI Black") << "Metropolis UI Black" << true;
        QTest::addRow("Charcoal Dark Slate") << "Charcoal Dark Slate" << true;
        QTest::addRow("Light") << "Light" << false;
        QTest::addRow("Silver") << "Silver" << false;
        QTest::addRow("Iceberg Classico") << "Iceberg Classico" << false;
        QTest::addRow("Amethyst Kamri") << "Amethyst Kamri" << false;
    }
    void darkAndLightAsNamed()
    {
        QFETCH(QString, style);
        QFETCH(bool, dark);
        QVERIFY(VisualStyles::switchTo(style));
        const QPalette palette = VisualStyles::activePalette();
        // Lightness below 128, the lower half of QColor's 0 to 255 range, counts as dark.
        QCOMPARE(palette.color(QPalette::Window).lightness() < 128, dark);
        // Text stays readable on its background.
        const int contrast = qAbs(palette.color(QPalette::WindowText).lightness()
                                  - palette.color(QPalette::Window).lightness());
        // Lightness must differ by more than 120, e.g. text at 230 on a window at 20 gives 210 and
        // passes; the measured difference is printed on failure.
        QVERIFY2(contrast > 120, qPrintable(QString::number(contrast)));
    }

    // from is always a known style so that the starting switch succeeds; the rows vary the target
    // among known, unknown, empty and wrongly cased names.
    void switching_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("switched");
        QTest::addColumn<QString>("active");
        QTest::addRow("known") << "Windows"
                               << "Cyan Night" << true << "Cyan Night";
        QTest::addRow("style to style") << "Luna"
                                        << "Auric" << true << "Auric";
        QTest::addRow("unknown keeps the look") << "Luna"
                                                << "Nonexistent" << false << "Luna";
        QTest::addRow("empty keeps the look") << "Carbon"
                                              << "" << false << "Carbon";
        QTest::addRow("case matters") << "Carbon"
                                      << "luna" << false << "Carbon";
        QTest::addRow("back to Windows") << "Obsidian"
                                         << "Windows" << true << "Windows";
    }
    void switching()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, switched);
        QFETCH(QString, active);
        // The starting switch is checked on its own, so a failing row points at switchTo(from)
        // rather than at the comparisons below.
        QVERIFY(VisualStyles::switchTo(from));
        // Snapshots taken after the starting switch; a refused switch must leave both exactly as
        // they were.
        const QString sheetBefore = qApp->styleSheet();
        const QPalette paletteBefore = QApplication::palette();
        // The return value says whether a switch happened, and activeName must name the style in
        // force, which for a refused name is still from.
        QCOMPARE(VisualStyles::switchTo(to), switched);
        QCOMPARE(VisualStyles::activeName(), active);
        if (!switched) {
            QCOMPARE(qApp->styleSheet(), sheetBefore);
            QCOMPARE(QApplication::palette(), paletteBefore);
        }
    }

    // Choosing the active style again must not repolish every widget of the kiosk.
    void sameStyleAgainLeavesTheWidgetsAlone()
    {
        QVERIFY(VisualStyles::switchTo(QStringLiteral("Luna")));
        QWidget widget;
        // Polishing now means a StyleChange counted later comes from the switches below and not
        // from the widget's first polish.
        widget.ensurePolished();
        StyleChangeCounter counter(&widget);
        QVERIFY(VisualStyles::switchTo(QStringLiteral("Luna")));
        // Choosing Luna while Luna is active sends the widget no StyleChange at all.
        QCOMPARE(counter.count, 0);
        QVERIFY(VisualStyles::switchTo(QStringLiteral("Auric")));
        // A real change of style does reach the widget, which shows the counter can see one and
        // makes the zero above meaningful.
        QVERIFY(counter.count > 0);
    }

    void windowsRestoresTheSystemLook()
    {
        QVERIFY(VisualStyles::switchTo(QStringLiteral("Metropolis UI Green")));
        QVERIFY(VisualStyles::switchTo(VisualStyles::kWindows));
        // Leaving a styled look brings back the platform's Qt style, its button colour and an
        // empty style sheet.
        QCOMPARE(QApplication::style()->name(), m_systemStyle);
        QCOMPARE(QApplication::palette().color(QPalette::Button),
                 m_systemPalette.color(QPalette::Button));
        QVERIFY(qApp->styleSheet().isEmpty());
        // rgb() reduces both sides to the same QRgb, so a difference only in colour spec does not
        // fail the comparison.
        QCOMPARE(resolveColor(clBtnFace).rgb(), m_systemPalette.color(QPalette::Button).rgb());
    }

    // One row each for the system look, a light style and a dark style.
    void systemColorsFollowTheActiveStyle_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addRow("Windows") << "Windows";
        QTest::addRow("Amethyst Kamri") << "Amethyst Kamri";
        QTest::addRow("Cyan Night") << "Cyan Night";
    }
    void systemColorsFollowTheActiveStyle()
    {
        QFETCH(QString, style);
        QVERIFY(VisualStyles::switchTo(style));
        const QPalette palette = QApplication::palette();
        // Each system colour value follows one role of the active palette: button face Button,
        // button highlight Light, button shadow Dark, window Base, window text WindowText.
        QCOMPARE(resolveColor(clBtnFace).rgb(), palette.color(QPalette::Button).rgb());
        QCOMPARE(resolveColor(clBtnHighlight).rgb(), palette.color(QPalette::Light).rgb());
        QCOMPARE(resolveColor(clBtnShadow).rgb(), palette.color(QPalette::Dark).rgb());
        QCOMPARE(resolveColor(clWindow).rgb(), palette.color(QPalette::Base).rgb());
        QCOMPARE(resolveColor(clWindowText).rgb(), palette.color(QPalette::WindowText).rgb());
        // The kiosk's areas and its button highlights must stand apart in every look.
        QVERIFY(resolveColor(clBtnHighlight) != resolveColor(clBtnShadow));
    }

    void colorValues_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QColor>("rgb");
        // Direct colours keep red in the lowest byte, green in the second and blue in the third,
        // so 0x000000FF is red and 0x00FF0000 blue.
        QTest::addRow("red in the lowest byte") << quint32(0x000000FF) << true << QColor(255, 0, 0);
        QTest::addRow("blue in the third byte") << quint32(0x00FF0000) << true << QColor(0, 0, 255);
        QTest::addRow("mixed") << rgbColorValue(1, 2, 3) << true << QColor(1, 2, 3);
        // The high byte 0x02 makes the value unknown, yet the low three bytes still resolve, to
        // green 128.
        QTest::addRow("high byte of a direct colour ignored")
                << quint32(0x02008000) << false << QColor(0, 128, 0);
        // A missing setting read as -1 and an unrecognised system index are both unknown and both
        // resolve to black.
        QTest::addRow("missing setting (-1)")
                << colorValueFromSetting(-1) << false << QColor(Qt::black);
        QTest::addRow("unknown system index 25")
                << (kSystemColorFlag | 25u) << false << QColor(Qt::black);
    }
    void colorValues()
    {
        QFETCH(quint32, value);
        QFETCH(bool, known);
        QFETCH(QColor, rgb);
        // resolveColor is checked for unknown values too, where it must give black.
        QCOMPARE(isKnownColorValue(value), known);
        QCOMPARE(resolveColor(value), rgb);
    }

    void systemColorValuesAsStored()
    {
        // Settings rows hold system colours as negative integers.
        QCOMPARE(colorValueFromSetting(-16777201), clBtnFace);
        // -16777201 taken as a 32-bit two's complement number is 0xFF00000F, the value clBtnFace
        // is asserted to hold just below.
        QCOMPARE(clBtnFace, quint32(0xFF00000F));
        QCOMPARE(clBtnHighlight, quint32(0xFF000014));
        QCOMPARE(clBtnShadow, quint32(0xFF000010));
        QCOMPARE(clWindow, quint32(0xFF000005));
        QVERIFY(isKnownColorValue(clBtnFace));
        // Red goes to the lowest byte: 0x12, 0x34, 0x56 packs into 0x563412.
        QCOMPARE(colorValueFromQColor(QColor(0x12, 0x34, 0x56)), quint32(0x563412));
    }

    void styleData_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addRow("complete") << styleJson(requiredColors()) << true;
        QTest::addRow("not JSON") << QByteArray("{\"name\": ") << false;
        QTest::addRow("no name") << QByteArray("{\"colors\": {}}") << false;
        QTest::addRow("colour missing")
                << styleJson("\"window\": \"#101010\", \"windowText\": \"#f0f0f0\"") << false;
        // A tenth entry, light, whose value is not a colour spoils an otherwise complete document.
        QTest::addRow("not a colour")
                << styleJson(requiredColors() + ", \"light\": \"shiny\"") << false;
    }
    void styleData()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QString error;
        const auto style
                = parseVisualStyle(json, QStringLiteral("QPushButton{color:@buttonText@}"), &error);
        QCOMPARE(style.has_value(), valid);
        // The error text is filled exactly when parsing fails, so its emptiness must agree with
        // valid.
        QCOMPARE(error.isEmpty(), valid);
        if (valid) {
            QCOMPARE(style->name, QStringLiteral("Test"));
            QVERIFY(style->dark);
            // Button takes the document's button entry #303030 unchanged.
            QCOMPARE(style->palette.color(QPalette::Button), QColor(0x30, 0x30, 0x30));
            QCOMPARE(style->styleSheet, QStringLiteral("QPushButton{color:#ffffff}"));
        }
    }

    void designerOverridesDerivedColours()
    {
        const auto style = parseVisualStyle(
                styleJson(requiredColors() + ", \"light\": \"#abcdef\""), QString());
        QVERIFY(style);
        // When the document names light itself, the palette's Light role takes that value,
        // #abcdef.
        QCOMPARE(style->palette.color(QPalette::Light), QColor(0xab, 0xcd, 0xef));
    }

    void fillStyleSheet_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("filled");
        // Placeholders are @name@; adjacent ones fill independently, unknown names stay, and a
        // lone @ without a closing one stays as text.
        QTest::addRow("one") << "a @x@ b"
                             << "a 1 b";
        QTest::addRow("two adjacent") << "@x@@y@"
                                      << "12";
        QTest::addRow("unknown kept") << "@x@ @nope@"
                                      << "1 @nope@";
        QTest::addRow("lone at") << "mail@x"
                                 << "mail@x";
    }
    void fillStyleSheet()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, filled);
        const QHash<QString, QString> values{{QStringLiteral("x"), QStringLiteral("1")},
                                             {QStringLiteral("y"), QStringLiteral("2")}};
        // The leading :: calls the free function, not this test slot of the same name.
        QCOMPARE(::fillStyleSheet(sheet, values), filled);
    }
};

// QTEST_MAIN builds a QApplication, which the widget and the style switches need.
QTEST_MAIN(TestVisualStyles)
#include "test_visual_styles.moc"
