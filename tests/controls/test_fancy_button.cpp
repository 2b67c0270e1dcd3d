/*
 * Checks TDsFancyButton: its defaults, the clamping and change notices of its effects() and
 * glyphs() settings, and the free helpers it draws with (ordinal checks, BlendColors, CalcLayout).
 * It also covers the button's hit test and how pointer, touch and Alt-key input drive its pressed
 * and hovered state and its pressed, clicked and released signals. Drawing tests place the button
 * on a Stage, a parent of known colour, grab what shows and compare single pixels with colours
 * worked out by hand below. init switches to the Windows visual style before every test, so system
 * colour codes such as clBtnFace resolve the same way each time.
 */
#include "controls/ds_fancy_button.h"
#include "ui/visual_styles.h"

#include <QApplication>
#include <QPainter>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// The Stage background; a pixel the button leaves undrawn shows this colour.
const QColor kParent(0, 100, 0);
const ColorValue kFrame = rgbColorValue(0, 0, 128);
const ColorValue kFace = rgbColorValue(200, 220, 240);

// Colours of the face above over kParent, worked out by hand from the drawing rules.
const QColor kSoftEdge(0, 80, 26);             // 20 % frame, 80 % parent
// Soft edge, worked out: 0.8 * 100 = 80 green and 0.2 * 128 = 25.6 blue, rounded to 26. The frame
// ring itself needs no blend.
const QColor kRing0(0, 0, 128);                // the frame colour itself
// The rings blend the frame into the face by t, channel = frame + t * (face - frame). With t ≈
// 0.661 that is 0.661 * 200 ≈ 132, 0.661 * 220 ≈ 146 and 128 + 0.661 * 112 ≈ 202.
const QColor kRing1(132, 146, 202);            // t = sqrt(7) / 4
const QColor kRing2(173, 191, 225);            // t = sqrt(12) / 4
// With t ≈ 0.968: 193.6, 213 and 236.4 round to 194, 213 and 236.
const QColor kInnerFace(194, 213, 236);        // t = sqrt(15) / 4
// The face 12 % towards white is (207, 224, 242), as in blendColors; the same t then gives 200,
// 217 and 238.
const QColor kInnerFaceHovered(200, 217, 238); // the same over the face 12 % lighter
// 0.65 * 255 = 165.75 rounds to 166; blue adds 0.35 * 128, so 210.55 rounds to 211.
const QColor kHighlightLine(166, 166, 211);    // 35 % frame, 65 % white
const QColor kPressed70(60, 66, 162);
const QColor kPressed40(120, 132, 195);
const QColor kPressed15(170, 187, 223);

// A button that counts the times it is drawn.
class CountingButton : public TDsFancyButton
{
public:
    using TDsFancyButton::TDsFancyButton;
    // The test resets this before the step it counts; paintEvent adds one per paint and then draws
    // as usual.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        TDsFancyButton::paintEvent(event);
    }
};

// A parent in a known colour with one button on it.
struct Stage
{
    QWidget parent;
    TDsFancyButton *button;

    explicit Stage(QSize size)
        : button(new TDsFancyButton(&parent))
    {
        QPalette palette;
        palette.setColor(QPalette::Window, kParent);
        parent.setPalette(palette);
        // Needed for the palette's Window colour to be painted behind the button at all.
        parent.setAutoFillBackground(true);
        // This leaves a 20-pixel margin round the button. grab() takes just the button's
        // rectangle, so pixel (0, 0) of a grab is the button's top-left.
        parent.resize(size + QSize(40, 40));
        button->setGeometry(QRect(QPoint(20, 20), size));
        button->effects()->setFaceColor(kFace);
        button->effects()->setFrameColor(kFrame);
    }

    void show()
    {
        parent.show();
        // On failure QVERIFY returns from show() only; the failure is recorded, but the calling
        // test goes on.
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
    }

    // What the button looks like on its parent.
    QImage grab() { return parent.grab(button->geometry()).toImage(); }
};

void sendMouse(QWidget *widget,
               QEvent::Type type,
               QPoint position,
               Qt::MouseButton button,
               Qt::MouseButtons held,
               Qt::MouseEventSource source = Qt::MouseEventNotSynthesized)
{
    // Both the local and the window position are the widget-relative point, since the event goes
    // straight to the widget. source lets the touch test mark events as copies made by the system.
    QMouseEvent event(type,
                      position,
                      position,
                      widget->mapToGlobal(position),
                      button,
                      held,
                      Qt::NoModifier,
                      source);
    QApplication::sendEvent(widget, &event);
}

int countPixels(const QImage &image, const QColor &color)
{
    // Counts exact matches only, so antialiased edge pixels of a caption are left out.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == color;
    return count;
}

// The pointer scripts of the state-machine test.
enum class Act { Move, Press, Release, DoubleClick, Leave, Disable };
// position and button are unused for Leave and Disable. DoubleClick is sent as a double-click
// event, with its button added to those held.
struct Step
{
    Act act;
    QPoint position;
    Qt::MouseButton button = Qt::LeftButton;
};
using Script = QList<Step>;

Step move(int x, int y)
{
    return {Act::Move, {x, y}};
}
Step press(int x, int y, Qt::MouseButton button = Qt::LeftButton)
{
    return {Act::Press, {x, y}, button};
}
Step release(int x, int y, Qt::MouseButton button = Qt::LeftButton)
{
    return {Act::Release, {x, y}, button};
}

// Holds the state after a script: isDown, isHovered, glyphToDraw, the count of clicked (and of
// released) signals, and whether isDown was true after any step. The defaults describe an idle
// button.
struct Outcome
{
    bool down = false;
    bool hovered = false;
    int glyph = 1;
    int clicks = 0;
    bool pressedLookSeen = false;
};

} // namespace

// Registered so the data columns can carry these types.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(FancyLayout)

class TestFancyButton : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test: blendResolvesSystemColours switches to another style, and the colour
    // expectations elsewhere are worked out for this one.
    void init() { VisualStyles::switchTo(VisualStyles::kWindows); }

    void defaults()
    {
        TDsFancyButton button;
        QCOMPARE(button.size(), QSize(97, 25));
        QCOMPARE(button.effects()->faceColor(), clBtnFace);
        QCOMPARE(button.effects()->shape(), btnRectangle);
        QCOMPARE(button.effects()->cornerRadius(), 6);
        QCOMPARE(button.effects()->frameColor(), clGray);
        QCOMPARE(button.effects()->frameWidth(), 4);
        QCOMPARE(button.effects()->hoverColor(), clBlue);
        QCOMPARE(button.effects()->textStyle(), txLowered);
        QCOMPARE(button.effects()->frameStyle(), fmGradient);
        QVERIFY(button.glyphs()->glyph().isNull());
        QCOMPARE(button.glyphs()->layout(), lyLeft);
        QCOMPARE(button.glyphs()->number(), 1);
        QCOMPARE(button.glyphs()->distance(), 0);
        QVERIFY(!button.isDown());
        QCOMPARE(button.glyphToDraw(), 1);
    }

    void setters_data()
    {
        QTest::addColumn<bool>("onGlyph");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("notifications");
        auto row = [](const char *name,
                      bool glyph,
                      const char *property,
                      QVariant value,
                      QVariant stored,
                      int notifications) {
            // Row names go through "%s" so a name is never read as a format string.
            QTest::addRow("%s", name)
                    << glyph << QByteArray(property) << value << stored << notifications;
        };
        // FrameWidth is held within 3 to 14, and CornerRadius is held between 0 and 145 in these
        // rows. Setting the value a property already holds sends no changed() notice.
        row("FrameWidth 1 stores 3", false, "FrameWidth", 1, 3, 1);
        row("FrameWidth 20 stores 14", false, "FrameWidth", 20, 14, 1);
        row("FrameWidth 9 kept", false, "FrameWidth", 9, 9, 1);
        row("FrameWidth unchanged", false, "FrameWidth", 4, 4, 0);
        row("CornerRadius -5 stores 0", false, "CornerRadius", -5, 0, 1);
        row("CornerRadius 200 stores 145", false, "CornerRadius", 200, 145, 1);
        row("CornerRadius unchanged", false, "CornerRadius", 6, 6, 0);
        row("FaceColor", false, "FaceColor", quint32(clRed), quint32(clRed), 1);
        row("FaceColor unchanged", false, "FaceColor", quint32(clBtnFace), quint32(clBtnFace), 0);
        row("FrameColor unchanged", false, "FrameColor", quint32(clGray), quint32(clGray), 0);
        row("HoverColor", false, "HoverColor", quint32(clGreen), quint32(clGreen), 1);
        row("HoverColor unchanged", false, "HoverColor", quint32(clBlue), quint32(clBlue), 0);
        row("Shape", false, "Shape", QVariant::fromValue(btnOval), QVariant::fromValue(btnOval), 1);
        row("Shape unchanged",
            false,
            "Shape",
            QVariant::fromValue(btnRectangle),
            QVariant::fromValue(btnRectangle),
            0);
        // An ordinal outside TBtnShape is refused: the shape stays a rectangle and nothing is
        // notified.
        row("Shape outside the enumeration",
            false,
            "Shape",
            QVariant::fromValue(static_cast<TBtnShape>(255)),
            QVariant::fromValue(btnRectangle),
            0);
        row("TextStyle",
            false,
            "TextStyle",
            QVariant::fromValue(txShadowed),
            QVariant::fromValue(txShadowed),
            1);
        row("TextStyle unchanged",
            false,
            "TextStyle",
            QVariant::fromValue(txLowered),
            QVariant::fromValue(txLowered),
            0);
        row("FrameStyle",
            false,
            "FrameStyle",
            QVariant::fromValue(fmNone),
            QVariant::fromValue(fmNone),
            1);
        row("FrameStyle unchanged",
            false,
            "FrameStyle",
            QVariant::fromValue(fmGradient),
            QVariant::fromValue(fmGradient),
            0);
        // Number is held within 1 to 4, and Distance at 0 or more.
        row("Number 0 stores 1", true, "Number", 0, 1, 1);
        row("Number 9 stores 4", true, "Number", 9, 4, 1);
        row("Number unchanged", true, "Number", 1, 1, 0);
        row("Distance -3 stores 0", true, "Distance", -3, 0, 1);
        row("Distance 5 kept", true, "Distance", 5, 5, 1);
        row("Distance unchanged", true, "Distance", 0, 0, 0);
        row("Layout",
            true,
            "Layout",
            QVariant::fromValue(lyBottom),
            QVariant::fromValue(lyBottom),
            1);
        row("Layout unchanged",
            true,
            "Layout",
            QVariant::fromValue(lyLeft),
            QVariant::fromValue(lyLeft),
            0);
    }
    void setters()
    {
        QFETCH(bool, onGlyph);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(QVariant, stored);
        QFETCH(int, notifications);
        TDsFancyButton button;
        // effects() and glyphs() are separate QObjects, each with its own changed() signal; the
        // row picks which one gets the property.
        QObject *settings = onGlyph ? static_cast<QObject *>(button.glyphs())
                                    : static_cast<QObject *>(button.effects());
        QSignalSpy changed(settings, SIGNAL(changed()));
        // setProperty must report success even for a value the setter clamps or refuses.
        QVERIFY(settings->setProperty(property.constData(), value));
        QCOMPARE(settings->property(property.constData()), stored);
        QCOMPARE(changed.count(), notifications);
    }

    void glyphAlwaysCopiesAndNotifies()
    {
        TDsFancyButton button;
        QSignalSpy changed(button.glyphs(), &TDsGlyph::changed);
        QImage image(8, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        button.glyphs()->setGlyph(image);
        button.glyphs()->setGlyph(image);
        // Unlike the other setters, setGlyph notifies even when the image is the same.
        QCOMPARE(changed.count(), 2);
        image.fill(Qt::blue);
        // Filling the caller's image afterwards must not reach the stored glyph, which still reads
        // red.
        QCOMPARE(button.glyphs()->glyph().pixelColor(0, 0), QColor(Qt::red));
    }

    void ordinals_data()
    {
        QTest::addColumn<int>("ordinal");
        QTest::addColumn<bool>("shape");
        QTest::addColumn<bool>("textStyle");
        QTest::addColumn<bool>("frameStyle");
        QTest::addColumn<bool>("layout");
        // Valid ordinals per enumeration: shape 0 to 2, text style 0 to 3, frame style 0 and 1,
        // layout 0 to 4. All four refuse 255 and -1.
        QTest::addRow("0") << 0 << true << true << true << true;
        QTest::addRow("1") << 1 << true << true << true << true;
        QTest::addRow("2") << 2 << true << true << false << true;
        QTest::addRow("3") << 3 << false << true << false << true;
        QTest::addRow("4") << 4 << false << false << false << true;
        QTest::addRow("255, a missing setting's low byte")
                << 255 << false << false << false << false;
        QTest::addRow("-1") << -1 << false << false << false << false;
    }
    void ordinals()
    {
        QFETCH(int, ordinal);
        QFETCH(bool, shape);
        QFETCH(bool, textStyle);
        QFETCH(bool, frameStyle);
        QFETCH(bool, layout);
        QCOMPARE(BtnShapeFromOrdinal(ordinal).has_value(), shape);
        QCOMPARE(TextStyleFromOrdinal(ordinal).has_value(), textStyle);
        QCOMPARE(FrameStyleFromOrdinal(ordinal).has_value(), frameStyle);
        QCOMPARE(BmpLayoutFromOrdinal(ordinal).has_value(), layout);
        // A valid shape ordinal converts to the enumerator with the same value.
        if (shape)
            QCOMPARE(int(*BtnShapeFromOrdinal(ordinal)), ordinal);
    }

    void blendColors_data()
    {
        QTest::addColumn<quint32>("c1");
        QTest::addColumn<quint32>("c2");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QColor>("expected");
        QTest::addRow("0 percent is c1") << kFace << clWhite << 0 << QColor(200, 220, 240);
        QTest::addRow("100 percent is c2") << kFace << clBlack << 100 << QColor(0, 0, 0);
        // percent is the share of c2. Gray 128 blended 80 % into (0, 100, 0) gives 0.2 * 128 =
        // 25.6, rounded to 26, and 25.6 + 0.8 * 100 = 105.6, rounded to 106.
        QTest::addRow("frame into background 80 percent")
                << clGray << rgbColorValue(0, 100, 0) << 80 << QColor(26, 106, 26);
        // Halves round to the even neighbour: 50 % of (1, 3, 5) towards black is 0.5, 1.5 and 2.5,
        // giving 0, 2 and 2. In the next row 127.5 gives 128.
        QTest::addRow("half of 1 rounds to 0")
                << rgbColorValue(1, 3, 5) << clBlack << 50 << QColor(0, 2, 2);
        QTest::addRow("127.5 rounds to 128") << clRed << clBlue << 50 << QColor(128, 0, 128);
        // 12 % towards white: 200 + 0.12 * 55 = 206.6 → 207, 220 + 4.2 → 224 and 240 + 1.8 → 242,
        // the face behind kInnerFaceHovered.
        QTest::addRow("12 percent lighter") << kFace << clWhite << 12 << QColor(207, 224, 242);
        // The channels move in opposite directions here, so a carry from one channel into the next
        // would show: 25 % from (10, 20, 30) to (30, 20, 10) is (15, 20, 25).
        QTest::addRow("channels stay in their bytes")
                << rgbColorValue(10, 20, 30) << rgbColorValue(30, 20, 10) << 25
                << QColor(15, 20, 25);
    }
    void blendColors()
    {
        QFETCH(quint32, c1);
        QFETCH(quint32, c2);
        QFETCH(int, percent);
        QFETCH(QColor, expected);
        QCOMPARE(BlendColors(c1, c2, percent), expected);
    }

    void blendResolvesSystemColours()
    {
        QVERIFY(VisualStyles::switchTo(QStringLiteral("Cyan Night")));
        // Blending clBtnFace with itself must give the active style's Button colour, so system
        // colour codes are looked up in the style in force, here the one just switched to.
        QCOMPARE(BlendColors(clBtnFace, clBtnFace, 30).rgb(),
                 VisualStyles::activePalette().color(QPalette::Button).rgb());
    }

    void calcLayout_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QSize>("button");
        QTest::addColumn<QSize>("glyph");
        QTest::addColumn<int>("distance");
        QTest::addColumn<QSize>("text");
        QTest::addColumn<FancyLayout>("expected");
        const QSize glyph(16, 16), text(40, 14);
        // For the left layout, glyph 16 + distance 4 + text 40 = 60 wide, centred in 100 from x =
        // 20, with the text at 20 + 16 + 4 = 40. Each item is centred vertically on its own: (40 -
        // 16) / 2 = 12 and (40 - 14) / 2 = 13.
        QTest::addRow("left") << int(lyLeft) << QSize(100, 40) << glyph << 4 << text
                              << FancyLayout{20, 12, 40, 13};
        // In 50 pixels the start, (50 - 60) / 2 = -5, is held at 0, so the text moves to 20.
        QTest::addRow("left, too wide")
                << int(lyLeft) << QSize(50, 40) << glyph << 4 << text << FancyLayout{0, 12, 20, 13};
        // In a 10-pixel height the glyph's top of -3 is held at 0, while the text's -2 is kept.
        QTest::addRow("left, glyph too high") << int(lyLeft) << QSize(100, 10) << glyph << 4 << text
                                              << FancyLayout{20, 0, 40, -2};
        QTest::addRow("right") << int(lyRight) << QSize(100, 40) << glyph << 4 << text
                               << FancyLayout{64, 12, 20, 13};
        // Right, too wide: the glyph sits at 50 - 16 = 34, and the text ends 4 pixels before it,
        // starting at -10.
        QTest::addRow("right, too wide") << int(lyRight) << QSize(50, 40) << glyph << 4 << text
                                         << FancyLayout{34, 12, -10, 13};
        // Top: 16 + 4 + 14 = 34 high, centred in 60 from y = 13, with the text at 13 + 16 + 4 =
        // 33. Horizontally the glyph is at (100 - 16) / 2 = 42 and the text at (100 - 40) / 2 =
        // 30.
        QTest::addRow("top") << int(lyTop) << QSize(100, 60) << glyph << 4 << text
                             << FancyLayout{42, 13, 30, 33};
        // In 30 pixels, (30 - 34) / 2 = -2 is held at 0, and the text follows at 20.
        QTest::addRow("top, too high")
                << int(lyTop) << QSize(100, 30) << glyph << 4 << text << FancyLayout{42, 0, 30, 20};
        // Bottom puts the text first, at 13, and the glyph at 13 + 14 + 4 = 31.
        QTest::addRow("bottom") << int(lyBottom) << QSize(100, 60) << glyph << 4 << text
                                << FancyLayout{42, 31, 30, 13};
        QTest::addRow("center") << int(lyCenter) << QSize(100, 60) << glyph << 4 << text
                                << FancyLayout{42, 22, 30, 23};
        // A caption wider than the button is not held at 0: (50 - 61) / 2 gives -5, and the
        // zero-sized glyph sits at the centre, (25, 10).
        QTest::addRow("center, caption wider than the button")
                << int(lyCenter) << QSize(50, 20) << QSize() << 0 << QSize(61, 15)
                << FancyLayout{25, 10, -5, 2};
        for (int layout = lyLeft; layout <= lyCenter; ++layout) {
            // Without a glyph every layout centres the caption (the glyph's place differs).
            const int glyphLeft = layout == lyRight ? 64 : 33;
            const int glyphTop = layout == lyBottom ? 20 : 5;
            QTest::addRow("no glyph, layout %d", layout)
                    << layout << QSize(97, 25) << QSize(0, 0) << 0 << QSize(31, 15)
                    << FancyLayout{layout == lyTop || layout == lyBottom || layout == lyCenter
                                           ? 48
                                           : glyphLeft,
                                   layout == lyLeft || layout == lyRight || layout == lyCenter
                                           ? 12
                                           : glyphTop,
                                   33,
                                   5};
        }
    }
    void calcLayout()
    {
        QFETCH(int, layout);
        QFETCH(QSize, button);
        QFETCH(QSize, glyph);
        QFETCH(int, distance);
        QFETCH(QSize, text);
        QFETCH(FancyLayout, expected);
        // A default QSize is invalid (-1 x -1), so rows without a glyph pass 0 x 0 instead.
        const FancyLayout actual = CalcLayout(static_cast<TBmpLayout>(layout),
                                              button,
                                              glyph.isValid() ? glyph : QSize(0, 0),
                                              distance,
                                              text);
        QCOMPARE(actual.glyphLeft, expected.glyphLeft);
        QCOMPARE(actual.glyphTop, expected.glyphTop);
        QCOMPARE(actual.textLeft, expected.textLeft);
        QCOMPARE(actual.textTop, expected.textTop);
    }

    // The caption is centred anew whenever its text or font changes.
    void captionFollowsTextAndFont()
    {
        // At 300 x 80 both captions fit, so a longer text or a bigger font moves the centred
        // caption left (and up). currentLayout must therefore be worked out again each time.
        TDsFancyButton button(QStringLiteral("Ok"));
        button.resize(300, 80);
        const FancyLayout shortText = button.currentLayout();
        button.setText(QStringLiteral("Välj bokning"));
        const FancyLayout longText = button.currentLayout();
        QVERIFY(longText.textLeft < shortText.textLeft);
        QFont bigger = button.font();
        bigger.setPixelSize(40);
        button.setFont(bigger);
        const FancyLayout biggerFont = button.currentLayout();
        QVERIFY(biggerFont.textLeft < longText.textLeft);
        QVERIFY(biggerFont.textTop < longText.textTop);
    }

    void isInShape_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("radius");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("inside");
        // A 200 x 60 capsule has 60 x 60 corners: a half circle of radius 30 at each end.
        QTest::addRow("capsule centre") << int(btnCapsule) << 6 << QPoint(100, 30) << true;
        // Distances are squared from the left half circle's centre (30, 30) and compared with 30 *
        // 30 = 900: (6, 6) gives 24² + 24² = 1152, which is outside.
        QTest::addRow("capsule corner") << int(btnCapsule) << 6 << QPoint(6, 6) << false;
        // (1, 20) gives 29² + 10² = 941, outside; (2, 20) gives 28² + 10² = 884, inside.
        QTest::addRow("capsule just outside the arc")
                << int(btnCapsule) << 6 << QPoint(1, 20) << false;
        QTest::addRow("capsule just inside the arc")
                << int(btnCapsule) << 6 << QPoint(2, 20) << true;
        // (0, 30) lies exactly on the arc, at 900, and counts as inside.
        QTest::addRow("capsule left tip") << int(btnCapsule) << 6 << QPoint(0, 30) << true;
        // With radius 6 the rectangle loses its corner pixel but keeps (3, 3); with radius 0 the
        // corner pixel is inside too.
        QTest::addRow("rectangle near its corner")
                << int(btnRectangle) << 6 << QPoint(3, 3) << true;
        QTest::addRow("rectangle corner pixel") << int(btnRectangle) << 6 << QPoint(0, 0) << false;
        QTest::addRow("square rectangle corner pixel")
                << int(btnRectangle) << 0 << QPoint(0, 0) << true;
        QTest::addRow("oval at the end of its long axis")
                << int(btnOval) << 6 << QPoint(0, 30) << true;
        // The oval is the ellipse filling 200 x 60: (20, 5) gives (80/100)² + (25/30)² ≈ 1.33,
        // above 1, so it is outside.
        QTest::addRow("oval near its bounding corner")
                << int(btnOval) << 6 << QPoint(20, 5) << false;
    }
    void isInShape()
    {
        QFETCH(int, shape);
        QFETCH(int, radius);
        QFETCH(QPoint, point);
        QFETCH(bool, inside);
        TDsFancyButton button;
        button.resize(200, 60);
        // The capsule rows pass radius 6, which the capsule's half circles do not use.
        button.effects()->setShape(static_cast<TBtnShape>(shape));
        button.effects()->setCornerRadius(radius);
        QCOMPARE(button.IsInShape(point.x(), point.y()), inside);
    }

    void pointer_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<Outcome>("outcome");
        const Qt::MouseButton right = Qt::RightButton;
        // Outcome fields are down, hovered, glyph, clicks and pressedLookSeen. glyphToDraw numbers
        // the states as in glyphImages: 1 normal, 2 disabled, 3 pressed, 4 hover.
        QTest::addRow("hover") << Script{move(100, 30)} << Outcome{false, true, 4, 0, false};
        // (3, 3) lies outside the capsule's arc, so a pointer there does not hover.
        QTest::addRow("corner outside the capsule")
                << Script{move(3, 3)} << Outcome{false, false, 1, 0, false};
        QTest::addRow("hover, then off the shape")
                << Script{move(100, 30), move(3, 3)} << Outcome{false, false, 1, 0, false};
        QTest::addRow("click") << Script{move(100, 30), press(100, 30), release(100, 30)}
                               << Outcome{false, true, 3, 1, true};
        QTest::addRow("press without a move first")
                << Script{press(100, 30), release(100, 30)} << Outcome{false, true, 3, 1, true};
        // Once pressed, moving off the button and releasing there still gives one click.
        QTest::addRow("release outside still clicks")
                << Script{move(100, 30), press(100, 30), move(-30, 30), release(-30, 30)}
                << Outcome{false, false, 1, 1, true};
        // While the button is held, a move to a point outside the shape leaves it down and
        // hovered.
        QTest::addRow("moves on the button while pressed are ignored")
                << Script{move(100, 30), press(100, 30), move(3, 3)}
                << Outcome{true, true, 3, 0, true};
        // A right-button press and release clicks, but isDown never turns true.
        QTest::addRow("right button clicks without the pressed look")
                << Script{move(100, 30), press(100, 30, right), release(100, 30, right)}
                << Outcome{false, true, 4, 1, false};
        // Pressing outside the shape but inside the widget also clicks, again with no pressed
        // look.
        QTest::addRow("press in the corner clicks without the pressed look")
                << Script{move(3, 3), press(3, 3), release(3, 3)}
                << Outcome{false, false, 1, 1, false};
        QTest::addRow("leave") << Script{move(100, 30), {Act::Leave, {}}}
                               << Outcome{false, false, 1, 0, false};
        // After a Leave while held, the release far outside still clicks and leaves nothing
        // hovered.
        QTest::addRow("leave while pressed, then release")
                << Script{move(100, 30), press(100, 30), {Act::Leave, {}}, release(300, 30)}
                << Outcome{false, false, 1, 1, true};
        // A release with no press before it sends no signals.
        QTest::addRow("release without its press")
                << Script{move(100, 30), release(100, 30)} << Outcome{false, true, 4, 0, false};
        // The second press arrives as a double-click event and is taken as an ordinary press, so
        // there are two clicks.
        QTest::addRow("quick second tap is a second press") << Script{press(100, 30),
                                                                      release(100, 30),
                                                                      {Act::DoubleClick, {100, 30}},
                                                                      release(100, 30)}
                                                            << Outcome{false, true, 3, 2, true};
        // Once disabled, the button ignores the pointer and shows glyph image 2.
        QTest::addRow("disabled") << Script{{Act::Disable, {}},
                                            move(100, 30),
                                            press(100, 30),
                                            release(100, 30)}
                                  << Outcome{false, false, 2, 0, false};
    }
    void pointer()
    {
        QFETCH(Script, script);
        QFETCH(Outcome, outcome);
        Stage stage(QSize(200, 60));
        stage.button->effects()->setShape(btnCapsule);
        // Every row expects clicked and released the same number of times.
        QSignalSpy clicked(stage.button, &TDsFancyButton::clicked);
        QSignalSpy released(stage.button, &TDsFancyButton::released);
        TDsFancyButton *button = stage.button;
        // held tracks the buttons down, so each event carries the button state a real mouse would.
        Qt::MouseButtons held;
        bool pressedLookSeen = false;
        for (const Step &step : script) {
            switch (step.act) {
            case Act::Move:
                sendMouse(button, QEvent::MouseMove, step.position, Qt::NoButton, held);
                break;
            case Act::Press:
            case Act::DoubleClick:
                held |= step.button;
                sendMouse(button,
                          step.act == Act::Press ? QEvent::MouseButtonPress
                                                 : QEvent::MouseButtonDblClick,
                          step.position,
                          step.button,
                          held);
                break;
            case Act::Release:
                held &= ~step.button;
                sendMouse(button, QEvent::MouseButtonRelease, step.position, step.button, held);
                break;
            case Act::Leave: {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(button, &leave);
                break;
            }
            case Act::Disable:
                button->setEnabled(false);
                break;
            }
            // Sampled after every step, so a pressed look that lasts only between a press and its
            // release is still seen.
            pressedLookSeen = pressedLookSeen || button->isDown();
        }
        QCOMPARE(button->isDown(), outcome.down);
        QCOMPARE(button->isHovered(), outcome.hovered);
        QCOMPARE(button->glyphToDraw(), outcome.glyph);
        QCOMPARE(clicked.count(), outcome.clicks);
        QCOMPARE(released.count(), outcome.clicks);
        QCOMPARE(pressedLookSeen, outcome.pressedLookSeen);
    }

    void setFIsDown()
    {
        TDsFancyButton button;
        // SetFIsDown sets the hovered state along with the down state, and clears both.
        button.SetFIsDown(true);
        QVERIFY(button.isDown());
        QVERIFY(button.isHovered());
        button.SetFIsDown(false);
        QVERIFY(!button.isDown());
        QVERIFY(!button.isHovered());
    }

    void setFIsDownDrawsOnlyAChange_data()
    {
        QTest::addColumn<bool>("downBefore");
        QTest::addColumn<bool>("down");
        QTest::addColumn<bool>("drawn");
        QTest::addRow("up, let go") << false << false << false;
        QTest::addRow("down, held") << true << true << false;
        QTest::addRow("up, held") << false << true << true;
        QTest::addRow("down, let go") << true << false << true;
    }
    void setFIsDownDrawsOnlyAChange()
    {
        QFETCH(bool, downBefore);
        QFETCH(bool, down);
        QFETCH(bool, drawn);
        QWidget parent;
        parent.resize(200, 100);
        auto *button = new CountingButton(&parent);
        button->setGeometry(20, 20, 120, 60);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // The first flush paints whatever showing the window and the first SetFIsDown left
        // pending, so paints counts only what the second call causes.
        button->SetFIsDown(downBefore);
        // A repaint paints every widget waiting to be drawn, there and then.
        parent.repaint(QRect(0, 0, 1, 1));
        button->paints = 0;
        button->SetFIsDown(down);
        parent.repaint(QRect(0, 0, 1, 1));
        // A call that leaves the down state as it was must not cause a paint.
        QCOMPARE(button->paints > 0, drawn);
        QCOMPARE(button->isDown(), down);
    }

    void orderOfPointerSignals()
    {
        TDsFancyButton button;
        button.resize(100, 40);
        QStringList order;
        // The released slot reads isDown to tell whether the pressed look is still on when
        // released is sent.
        connect(&button, &TDsFancyButton::pressed, this, [&] { order << "down"; });
        connect(&button, &TDsFancyButton::clicked, this, [&] { order << "click"; });
        connect(&button, &TDsFancyButton::released, this, [&] {
            order << (button.isDown() ? QStringLiteral("up+pressed") : QStringLiteral("up"));
        });
        sendMouse(&button, QEvent::MouseButtonPress, {50, 20}, Qt::LeftButton, Qt::LeftButton);
        sendMouse(&button, QEvent::MouseButtonRelease, {50, 20}, Qt::LeftButton, Qt::NoButton);
        // The click and the mouse-up come before the pressed look is released.
        QCOMPARE(order, QStringList({"down", "click", "up+pressed"}));
        QVERIFY(!button.isDown());
    }

    void clickHandlerMayDeleteTheButton()
    {
        auto *button = new TDsFancyButton;
        button->resize(100, 40);
        // The button has no parent, and its clicked slot deletes it during the release. The test
        // only completes if the rest of the release handling survives that; QPointer then confirms
        // the deletion.
        connect(button, &TDsFancyButton::clicked, button, [button] { delete button; });
        QPointer<TDsFancyButton> watch(button);
        sendMouse(button, QEvent::MouseButtonPress, {50, 20}, Qt::LeftButton, Qt::LeftButton);
        sendMouse(button, QEvent::MouseButtonRelease, {50, 20}, Qt::LeftButton, Qt::NoButton);
        QVERIFY(watch.isNull());
    }

    void touch_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("clicks");
        QTest::addRow("tap") << "tap" << 1;
        QTest::addRow("finger slides off and lifts") << "slide" << 1;
        QTest::addRow("second finger during the tap") << "two" << 1;
        QTest::addRow("mouse copies of the tap from the system") << "copies" << 1;
        QTest::addRow("cancelled") << "cancel" << 0;
        QTest::addRow("disabled") << "disabled" << 0;
    }
    void touch()
    {
        QFETCH(QString, gesture);
        QFETCH(int, clicks);
        // Created once and shared by every row.
        static QPointingDevice *device = QTest::createTouchDevice();
        Stage stage(QSize(120, 50));
        stage.show();
        TDsFancyButton *button = stage.button;
        QSignalSpy pressed(button, &TDsFancyButton::pressed);
        QSignalSpy clicked(button, &TDsFancyButton::clicked);
        QSignalSpy released(button, &TDsFancyButton::released);
        // (60, 25) is the centre of the 120 x 50 button.
        const QPoint centre(60, 25);
        if (gesture == QLatin1String("disabled"))
            button->setEnabled(false);

        QTest::touchEvent(button, device).press(0, centre, button);
        // A touch press shows the pressed look at once, unless the button is disabled.
        QCOMPARE(button->isDown(), gesture != QLatin1String("disabled"));
        if (gesture == QLatin1String("slide"))
            QTest::touchEvent(button, device).move(0, QPoint(200, 25), button);
        if (gesture == QLatin1String("two")) {
            // A second finger pressed and lifted while the first stays down adds no press or
            // click.
            QTest::touchEvent(button, device).stationary(0).press(1, QPoint(10, 10), button);
            QTest::touchEvent(button, device).stationary(0).release(1, QPoint(10, 10), button);
        }
        if (gesture == QLatin1String("cancel")) {
            // A cancelled touch ends with neither clicked nor released.
            QTouchEvent cancel(QEvent::TouchCancel, device);
            QApplication::sendEvent(button, &cancel);
        } else {
            QTest::touchEvent(button, device).release(0, centre, button);
        }
        if (gesture == QLatin1String("copies")) {
            // Mouse events the system made from the tap arrive after it and must not add a second
            // press or click.
            const auto bySystem = Qt::MouseEventSynthesizedBySystem;
            sendMouse(button,
                      QEvent::MouseButtonPress,
                      centre,
                      Qt::LeftButton,
                      Qt::LeftButton,
                      bySystem);
            sendMouse(button,
                      QEvent::MouseButtonRelease,
                      centre,
                      Qt::LeftButton,
                      Qt::NoButton,
                      bySystem);
        }
        // pressed comes once per gesture, even for a cancelled one.
        QCOMPARE(pressed.count(), gesture == QLatin1String("disabled") ? 0 : 1);
        QCOMPARE(clicked.count(), clicks);
        QCOMPARE(released.count(), clicks);
        // After the finger is lifted nothing hovers or stays pressed.
        QVERIFY(!button->isDown());
        QVERIFY(!button->isHovered());
    }

    void accelerator_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("clicks");
        QTest::addRow("enabled") << true << 1;
        QTest::addRow("disabled") << false << 0;
    }
    void accelerator()
    {
        QFETCH(bool, enabled);
        QFETCH(int, clicks);
        Stage stage(QSize(100, 40));
        // The & makes Alt+O the button's mnemonic; Alt+K matches nothing, so at most one click is
        // expected.
        stage.button->setText(QStringLiteral("&Ok"));
        stage.button->setEnabled(enabled);
        stage.show();
        stage.parent.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&stage.parent));
        QSignalSpy clicked(stage.button, &TDsFancyButton::clicked);
        QTest::keyClick(&stage.parent, Qt::Key_O, Qt::AltModifier);
        QTest::keyClick(&stage.parent, Qt::Key_K, Qt::AltModifier);
        QCOMPARE(clicked.count(), clicks);
    }

    // What a person sees of the gradient face: rings inset one pixel more each, soft outer edge,
    // highlight lines at the upper left, and the face inside.
    void gradientFace_data()
    {
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QColor>("color");
        // The 120 x 50 face from the outside in: row and column 0 are the soft edge, 1 is the
        // plain frame colour and 2 is the highlight line on the top and left. The rings continue
        // inward at 117 and 116 on the right and 3 on the left, and the inner face lies inside
        // them.
        QTest::addRow("outermost ring, top") << false << QPoint(60, 0) << kSoftEdge;
        QTest::addRow("outermost ring, left") << false << QPoint(0, 25) << kSoftEdge;
        QTest::addRow("outermost ring, right") << false << QPoint(119, 25) << kSoftEdge;
        QTest::addRow("outermost ring, bottom") << false << QPoint(60, 49) << kSoftEdge;
        QTest::addRow("frame colour inside it, top") << false << QPoint(60, 1) << kRing0;
        QTest::addRow("frame colour inside it, right") << false << QPoint(118, 25) << kRing0;
        QTest::addRow("frame colour inside it, bottom") << false << QPoint(60, 48) << kRing0;
        QTest::addRow("highlight line, top") << false << QPoint(60, 2) << kHighlightLine;
        QTest::addRow("highlight line, left") << false << QPoint(2, 25) << kHighlightLine;
        QTest::addRow("second ring, right") << false << QPoint(117, 25) << kRing1;
        QTest::addRow("third ring, left") << false << QPoint(3, 25) << kRing2;
        QTest::addRow("third ring, right") << false << QPoint(116, 25) << kRing2;
        QTest::addRow("inner face") << false << QPoint(60, 25) << kInnerFace;
        QTest::addRow("inner face, next to the rings") << false << QPoint(115, 25) << kInnerFace;
        // Hover lightens the face but not the frame ring.
        QTest::addRow("hovered face is lighter") << true << QPoint(60, 25) << kInnerFaceHovered;
        QTest::addRow("hovered frame keeps its colour") << true << QPoint(60, 1) << kRing0;
    }
    void gradientFace()
    {
        QFETCH(bool, hovered);
        QFETCH(QPoint, pixel);
        QFETCH(QColor, color);
        Stage stage(QSize(120, 50));
        // A plain move over the centre sets hover; no press is needed.
        if (hovered)
            sendMouse(stage.button, QEvent::MouseMove, {60, 25}, Qt::NoButton, Qt::NoButton);
        QCOMPARE(stage.grab().pixelColor(pixel), color);
    }

    void pressedFace_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QColor>("color");
        // The highlight band's colour comes from the active style, so it is looked up rather than
        // written out.
        const QColor highlight = resolveColor(clBtnHighlight);
        for (int radius : {6, 0}) {
            // Pressed, the face becomes flat bands. The soft edge stays, followed by 70 % and 40 %
            // frame bands on the top and left. The 15 % face runs from x = 3 to W - 2 = 118, and
            // the highlight band fills the last column and row.
            QTest::addRow("r%d soft edge stays", radius) << radius << QPoint(60, 0) << kSoftEdge;
            QTest::addRow("r%d 70 percent band, top", radius)
                    << radius << QPoint(60, 1) << kPressed70;
            QTest::addRow("r%d 70 percent band, left", radius)
                    << radius << QPoint(1, 25) << kPressed70;
            QTest::addRow("r%d 40 percent band, top", radius)
                    << radius << QPoint(60, 2) << kPressed40;
            QTest::addRow("r%d 40 percent band, left", radius)
                    << radius << QPoint(2, 25) << kPressed40;
            QTest::addRow("r%d face, shifted", radius) << radius << QPoint(3, 25) << kPressed15;
            QTest::addRow("r%d face, centre", radius) << radius << QPoint(60, 25) << kPressed15;
            QTest::addRow("r%d face to W - 2", radius) << radius << QPoint(118, 25) << kPressed15;
            QTest::addRow("r%d highlight band, right", radius)
                    << radius << QPoint(119, 25) << highlight;
            QTest::addRow("r%d highlight band, bottom", radius)
                    << radius << QPoint(60, 49) << highlight;
        }
        // With radius 0 the bands reach into the corners.
        QTest::addRow("r0 square corner") << 0 << QPoint(1, 1) << kPressed70;
        QTest::addRow("r0 square corner, lower right") << 0 << QPoint(119, 49) << highlight;
    }
    void pressedFace()
    {
        QFETCH(int, radius);
        QFETCH(QPoint, pixel);
        QFETCH(QColor, color);
        Stage stage(QSize(120, 50));
        stage.button->effects()->setCornerRadius(radius);
        // SetFIsDown gives the pressed look without any pointer event.
        stage.button->SetFIsDown(true);
        QCOMPARE(stage.grab().pixelColor(pixel), color);
    }

    void squareRectangleRings()
    {
        Stage stage(QSize(120, 50));
        stage.button->effects()->setCornerRadius(0);
        const QImage image = stage.grab();
        // With radius 0 the rings run square into the corners: the frame colour sits at (1, 1) and
        // at the mirrored (118, 48), and the second ring one pixel further in.
        QCOMPARE(image.pixelColor(0, 0), kSoftEdge);
        QCOMPARE(image.pixelColor(1, 1), kRing0);
        QCOMPARE(image.pixelColor(118, 48), kRing0);
        QCOMPARE(image.pixelColor(117, 47), kRing1);
    }

    void capsuleCorners_data()
    {
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QColor>("color");
        // The 200 x 60 capsule has half circles of radius 30. (6, 6) and its mirror (193, 53) lie
        // outside them and show the parent.
        QTest::addRow("corner shows the parent") << QPoint(6, 6) << kParent;
        QTest::addRow("lower right corner shows the parent") << QPoint(193, 53) << kParent;
        QTest::addRow("straight top edge") << QPoint(100, 0) << kSoftEdge;
        QTest::addRow("straight edge starts after 30 pixels") << QPoint(30, 0) << kSoftEdge;
        // The highlight line runs straight from x = 31 to x = 200 - 30 - 2 = 168.
        QTest::addRow("highlight starts at radius + 1") << QPoint(31, 2) << kHighlightLine;
        QTest::addRow("highlight ends at W - radius - 2") << QPoint(168, 2) << kHighlightLine;
        QTest::addRow("face") << QPoint(100, 30) << kInnerFace;
    }
    void capsuleCorners()
    {
        QFETCH(QPoint, pixel);
        QFETCH(QColor, color);
        Stage stage(QSize(200, 60));
        stage.button->effects()->setShape(btnCapsule);
        QCOMPARE(stage.grab().pixelColor(pixel), color);
    }

    void frameNoneLeavesTheParent()
    {
        Stage stage(QSize(120, 50));
        stage.button->effects()->setFrameStyle(fmNone);
        const QImage bare = stage.grab();
        // With fmNone and no caption nothing is drawn: all 120 * 50 pixels show the parent.
        QCOMPARE(countPixels(bare, kParent), 120 * 50);
        stage.button->setText(QStringLiteral("Ok"));
        // Even pressed, only the caption is drawn. It covers some pixels, but fewer than a
        // quarter, and a spot like (5, 5) keeps the parent colour.
        stage.button->SetFIsDown(true);
        const QImage captioned = stage.grab();
        const int captionPixels = 120 * 50 - countPixels(captioned, kParent);
        QVERIFY(captionPixels > 0);
        QVERIFY(captionPixels < 120 * 50 / 4);
        QCOMPARE(captioned.pixelColor(5, 5), kParent);
    }

    // Fully covered pixels of a big bold caption show the colours exactly.
    void captionColours_data()
    {
        // mainColor and effectColor are the two colours each caption style must show in exact
        // pixels. When enabled, the main colour is the font colour (red), or the hover colour
        // (green) when hovered, with a highlight or shadow effect. When disabled, both come from
        // the system face, shadow and highlight colours.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<quint32>("mainColor");
        QTest::addColumn<quint32>("effectColor");
        QTest::addRow("lowered") << true << int(txLowered) << false << quint32(clRed)
                                 << quint32(clBtnHighlight);
        QTest::addRow("hovered") << true << int(txRaised) << true << quint32(clGreen)
                                 << quint32(clBtnHighlight);
        QTest::addRow("shadowed") << true << int(txShadowed) << false << quint32(clRed)
                                  << quint32(clBtnShadow);
        // Disabled, the colours change with the style: shadowed draws face as main and shadow as
        // effect, lowered draws shadow with highlight, and no effect draws shadow alone.
        QTest::addRow("disabled shadowed")
                << false << int(txShadowed) << false << quint32(clBtnFace) << quint32(clBtnShadow);
        QTest::addRow("disabled lowered") << false << int(txLowered) << false
                                          << quint32(clBtnShadow) << quint32(clBtnHighlight);
        QTest::addRow("disabled, no effect")
                << false << int(txNone) << false << quint32(clBtnShadow) << quint32(clBtnShadow);
    }
    void captionColours()
    {
        QFETCH(bool, enabled);
        QFETCH(int, style);
        QFETCH(bool, hovered);
        QFETCH(quint32, mainColor);
        QFETCH(quint32, effectColor);
        Stage stage(QSize(200, 80));
        TDsFancyButton *button = stage.button;
        QFont font = button->font();
        // A 48-pixel bold caption has runs of fully covered pixels, so counts of exact colours are
        // meaningful.
        font.setPixelSize(48);
        font.setBold(true);
        button->setFont(font);
        button->setText(QStringLiteral("MW"));
        button->setFontColor(clRed);
        button->effects()->setHoverColor(clGreen);
        // With no frame, no ring colour can be mistaken for the caption's.
        button->effects()->setFrameStyle(fmNone);
        button->effects()->setTextStyle(static_cast<TTextStyle>(style));
        button->setEnabled(enabled);
        if (hovered)
            sendMouse(button, QEvent::MouseMove, {100, 40}, Qt::NoButton, Qt::NoButton);
        const QImage image = stage.grab();
        // The caption must show more than 100 pixels of the main colour and more than 10 of the
        // effect colour.
        QVERIFY(countPixels(image, resolveColor(mainColor)) > 100);
        QVERIFY(countPixels(image, resolveColor(effectColor)) > 10);
        // When disabled or hovered, the font colour is not used at all.
        if (!enabled || hovered)
            QCOMPARE(countPixels(image, Qt::red), 0);
    }

    void glyphImages_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("image");
        // Image 1 serves any state the strip has no own image for; with 4 images, disabled,
        // pressed and hover take images 2, 3 and 4.
        QTest::addRow("one image, normal") << 1 << "normal" << 1;
        QTest::addRow("one image, disabled") << 1 << "disabled" << 1;
        QTest::addRow("one image, hover") << 1 << "hover" << 1;
        QTest::addRow("four images, normal") << 4 << "normal" << 1;
        QTest::addRow("four images, disabled") << 4 << "disabled" << 2;
        QTest::addRow("four images, pressed") << 4 << "pressed" << 3;
        QTest::addRow("four images, hover") << 4 << "hover" << 4;
        QTest::addRow("two images, hover falls back") << 2 << "hover" << 1;
    }
    void glyphImages()
    {
        QFETCH(int, number);
        QFETCH(QString, state);
        QFETCH(int, image);
        const QColor colors[] = {Qt::red, Qt::yellow, Qt::cyan, Qt::blue};
        // A strip of number 10 x 10 tiles side by side, coloured red, yellow, cyan and blue in
        // order.
        QImage strip(10 * number, 10, QImage::Format_RGB32);
        for (int i = 0; i < number; ++i)
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x)
                    strip.setPixelColor(10 * i + x, y, colors[i]);
        strip.setPixelColor(0, 9, Qt::magenta); // the transparent colour
        Stage stage(QSize(60, 40));
        TDsFancyButton *button = stage.button;
        button->effects()->setFrameStyle(fmNone);
        button->glyphs()->setGlyph(strip);
        button->glyphs()->setNumber(number);
        if (state == QLatin1String("disabled"))
            button->setEnabled(false);
        else if (state == QLatin1String("hover"))
            sendMouse(button, QEvent::MouseMove, {30, 20}, Qt::NoButton, Qt::NoButton);
        else if (state == QLatin1String("pressed"))
            sendMouse(button, QEvent::MouseButtonPress, {30, 20}, Qt::LeftButton, Qt::LeftButton);
        // Centred: glyph at (25, 15); moved by (1, 1) while pressed.
        const QImage grabbed = stage.grab();
        // The centre pixel shows the chosen tile.
        QCOMPARE(grabbed.pixelColor(30, 20), colors[image - 1]);
        // (25, 24) is the glyph's bottom-left pixel, or (26, 25) when pressed. On tile 1 that is
        // the magenta pixel, so the parent must show through there.
        const QPoint bottomLeft
                = state == QLatin1String("pressed") ? QPoint(26, 25) : QPoint(25, 24);
        if (image == 1)
            QCOMPARE(grabbed.pixelColor(bottomLeft), kParent);
        // No magenta reaches the screen in any row.
        QCOMPARE(countPixels(grabbed, Qt::magenta), 0);
    }
};

// QTEST_MAIN creates a QApplication, which the widgets here need; the booking tests get by with
// the GUI-less main.
QTEST_MAIN(TestFancyButton)
#include "test_fancy_button.moc"
