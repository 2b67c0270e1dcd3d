/*
 * Tests the readability floor on its own: ReadableTextColour and ContrastRatio for colours,
 * ReadableFont against a ReadabilityRule's minimum capital height, ScreenReadabilityRule's choice
 * between a configured resolution and the screen's, and NoteReadabilityChange's logging. Each
 * data-driven slot pairs a _data table with a check of both the verdict and the guarantee behind
 * it.
 */
#include "kiosk/readability.h"
#include "support/log_capture.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

// The floor under patient text: which colours and sizes pass, what the kiosk draws instead.
class TestReadability : public QObject
{
    Q_OBJECT

private slots:
    void nearestReadableColour_data();
    void nearestReadableColour();
    void smallTextIsRaised_data();
    void smallTextIsRaised();
    void panelResolution_data();
    void panelResolution();
    void eachChangeIsLoggedOnce();
};

void TestReadability::nearestReadableColour_data()
{
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<bool>("kept");
    // 4.5 is the ratio for ordinary text; the row with 3.0 stands for large text, which needs
    // less.
    QTest::addRow("black on white stands") << QColor(Qt::black) << QColor(Qt::white) << 4.5 << true;
    QTest::addRow("the kiosk's green answer stands")
            << QColor(Qt::white) << QColor(0, 128, 0) << 4.5 << true;
    QTest::addRow("dark blue on a dark look")
            << QColor(0, 51, 102) << QColor(27, 26, 24) << 4.5 << false;
    QTest::addRow("a dark look's window colour on red")
            << QColor(27, 26, 24) << QColor(255, 0, 0) << 4.5 << false;
    QTest::addRow("black on purple, large text")
            << QColor(Qt::black) << QColor(88, 60, 140) << 3.0 << false;
    QTest::addRow("white on white (hidden)")
            << QColor(Qt::white) << QColor(250, 248, 255) << 4.5 << false;
    // Two greys one step apart have almost no contrast, so the text colour must be replaced.
    QTest::addRow("mid-grey background")
            << QColor(119, 119, 119) << QColor(118, 118, 118) << 4.5 << false;
}
void TestReadability::nearestReadableColour()
{
    QFETCH(QColor, text);
    QFETCH(QColor, background);
    QFETCH(double, minimum);
    QFETCH(bool, kept);
    // The result is either the given text colour, when it already passes, or a replacement; the
    // checks below tell the two apart and keep a replacement's contrast between minimum and
    // minimum + 0.5.
    const QColor drawn = ReadableTextColour(text, background, minimum);
    QCOMPARE(drawn == text, kept);
    QVERIFY2(ContrastRatio(drawn, background) >= minimum,
             qPrintable(QStringLiteral("%1 on %2").arg(drawn.name(), background.name())));
    // The nearest: just over the line, not the far end of the scale.
    if (!kept)
        QVERIFY(ContrastRatio(drawn, background) < minimum + 0.5);
}

void TestReadability::smallTextIsRaised_data()
{
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("raised");
    QTest::addRow("9 pt, the plain text's size") << 9.0 << true;
    QTest::addRow("14 pt clock") << 14.0 << true;
    QTest::addRow("20 pt message") << 20.0 << false;
    QTest::addRow("48 pt entry") << 48.0 << false;
}
void TestReadability::smallTextIsRaised()
{
    QFETCH(double, points);
    QFETCH(bool, raised);
    ReadabilityRule rule;
    // A fixed 96 pixels an inch makes the capital floor independent of the machine running the
    // test, so the 9 and 14 pt rows fall below it and the 20 and 48 pt rows do not.
    rule.dotsPerInch = 96;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(points);
    const QFont drawn = ReadableFont(font, rule.minCapitalPixels());
    QCOMPARE(drawn.pointSizeF() > points, raised);
    // 0.01 pixel of slack absorbs floating-point rounding in the font metrics.
    QVERIFY(QFontMetricsF(drawn).capHeight() >= rule.minCapitalPixels() - 0.01);
    QCOMPARE(drawn.family(), font.family());
}

void TestReadability::panelResolution_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("overrides");
    // The text ERROR is expected to count as no setting, like the empty string the other branch
    // compares against.
    QTest::addRow("no setting: the screen's") << QStringLiteral("ERROR") << false;
    QTest::addRow("a 19-inch panel at 1280x1024") << QStringLiteral("86") << true;
    QTest::addRow("not a number") << QStringLiteral("many") << false;
    // A number far beyond any panel's resolution is expected to be ignored, like text that is not
    // a number.
    QTest::addRow("absurd") << QStringLiteral("5000") << false;
}
void TestReadability::panelResolution()
{
    QFETCH(QString, setting);
    QFETCH(bool, overrides);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const ReadabilityRule rule = ScreenReadabilityRule(screen, setting);
    if (overrides)
        QCOMPARE(rule.dotsPerInch, setting.toDouble());
    else
        QCOMPARE(rule.dotsPerInch, ScreenReadabilityRule(screen, QString()).dotsPerInch);
    // 4 mm at 86 pixels an inch.
    if (overrides)
        QVERIFY(qAbs(rule.minCapitalPixels() - 13.54) < 0.01);
}

void TestReadability::eachChangeIsLoggedOnce()
{
    LogCapture log;
    for (int reload = 0; reload < 3; ++reload) {
        NoteReadabilityChange(QStringLiteral("clock"),
                              QStringLiteral("size 14 pt raised to 18 pt"));
        // Three reloads note the same two changes; the counts below expect one log line per area,
        // so repeats are dropped while different areas are each logged.
        NoteReadabilityChange(QStringLiteral("entry"), QStringLiteral("size 9 pt raised to 18 pt"));
    }
    QCOMPARE(log.count("nuvo.screen", QRegularExpression(QStringLiteral("^clock: "))), 1);
    QCOMPARE(log.count("nuvo.screen", QRegularExpression(QStringLiteral("^entry: "))), 1);
}

QTEST_MAIN(TestReadability)
#include "test_readability.moc"
