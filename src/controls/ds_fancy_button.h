#pragma once

#include "controls/fancy_button_geometry.h"
#include "ui/color_value.h"

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QWidget>

#include <optional>

class QTouchEvent;

// The look of a fancy button: face, shape, frame and caption effect. Every setter but the
// image's does nothing when given the stored value (compared before clamping); otherwise it
// stores and clamps the value and says so through changed().
class TDsEffect : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quint32 FaceColor READ faceColor WRITE setFaceColor NOTIFY changed)
    Q_PROPERTY(TBtnShape Shape READ shape WRITE setShape NOTIFY changed)
    Q_PROPERTY(int CornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY changed)
    Q_PROPERTY(quint32 FrameColor READ frameColor WRITE setFrameColor NOTIFY changed)
    Q_PROPERTY(int FrameWidth READ frameWidth WRITE setFrameWidth NOTIFY changed)
    Q_PROPERTY(quint32 HoverColor READ hoverColor WRITE setHoverColor NOTIFY changed)
    Q_PROPERTY(TTextStyle TextStyle READ textStyle WRITE setTextStyle NOTIFY changed)
    Q_PROPERTY(TFrameStyle FrameStyle READ frameStyle WRITE setFrameStyle NOTIFY changed)

public:
    static constexpr int kMaxCornerRadius = 145;
    static constexpr int kMinFrameWidth = 3;
    static constexpr int kMaxFrameWidth = 14;

    explicit TDsEffect(QObject *parent = nullptr);

    ColorValue faceColor() const { return FButtonColor; }
    TBtnShape shape() const { return FBtnShape; }
    int cornerRadius() const { return FCornerRadius; }
    ColorValue frameColor() const { return FFrameColor; }
    int frameWidth() const { return FFrameWidth; }
    // The caption's colour while the pointer is over the button.
    ColorValue hoverColor() const { return FHoverColor; }
    TTextStyle textStyle() const { return FTextStyle; }
    TFrameStyle frameStyle() const { return FFrameStyle; }

    void setFaceColor(ColorValue value);
    void setShape(TBtnShape value);  // values outside the enumeration are ignored
    void setCornerRadius(int value); // clamped to 0...145
    void setFrameColor(ColorValue value);
    void setFrameWidth(int value); // clamped to 3...14
    void setHoverColor(ColorValue value);
    void setTextStyle(TTextStyle value);   // values outside the enumeration are ignored
    void setFrameStyle(TFrameStyle value); // values outside the enumeration are ignored

signals:
    void changed(); // OnEffectChange

private:
    ColorValue FButtonColor = clBtnFace;
    TBtnShape FBtnShape = btnRectangle;
    int FCornerRadius = 6;
    ColorValue FFrameColor = clGray;
    int FFrameWidth = 4;
    ColorValue FHoverColor = clBlue;
    TTextStyle FTextStyle = txLowered;
    TFrameStyle FFrameStyle = fmGradient;
};

// The button's glyph: a strip of one to four images side by side (normal, disabled, pressed,
// hover). The colour of the strip's bottom-left pixel is transparent.
class TDsGlyph : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QImage Glyph READ glyph WRITE setGlyph NOTIFY changed)
    Q_PROPERTY(TBmpLayout Layout READ layout WRITE setLayout NOTIFY changed)
    Q_PROPERTY(int Number READ number WRITE setNumber NOTIFY changed)
    Q_PROPERTY(int Distance READ distance WRITE setDistance NOTIFY changed)

public:
    static constexpr int kMaxImages = 4;

    explicit TDsGlyph(QObject *parent = nullptr);

    const QImage &glyph() const { return FBmpGlyph; }
    TBmpLayout layout() const { return FBmpLayout; }
    int number() const { return FGlyphsNum; }
    int distance() const { return FGlyphSpace; }

    void setGlyph(const QImage &image); // copies; always notifies
    void setLayout(TBmpLayout value);   // values outside the enumeration are ignored
    void setNumber(int value);          // clamped to 1...4
    void setDistance(int value);        // values <= 0 become 0

    // The strip with its transparent colour cut out, ready to draw.
    const QPixmap &maskedStrip() const { return m_maskedStrip; }
    // The colour of the strip's bottom-left pixel (invalid without an image).
    QColor transparentColor() const;

signals:
    void changed(); // OnGlyphChange

private:
    QImage FBmpGlyph;
    TBmpLayout FBmpLayout = lyLeft;
    int FGlyphsNum = 1;
    int FGlyphSpace = 0;
    QPixmap m_maskedStrip;
};

// The kiosk's push button for a touch screen: a shaped face (capsule, oval or rounded
// rectangle) with a soft gradient frame, lighter under the pointer, inset while pressed, a
// caption with an optional 3-D effect and an optional glyph. Outside its shape the parent shows
// through. Every release of a press that began on it is a click, whichever mouse button and
// wherever the pointer is released; a tap on a touch screen is one press and one release.
class TDsFancyButton : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(quint32 FontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(TDsEffect *FancyEffects READ effects CONSTANT)
    Q_PROPERTY(TDsGlyph *Glyphs READ glyphs CONSTANT)

public:
    explicit TDsFancyButton(QWidget *parent = nullptr);
    explicit TDsFancyButton(const QString &text, QWidget *parent = nullptr);
    ~TDsFancyButton() override;

    QString text() const { return m_caption; }
    // "&" marks the accelerator character; "&&" is a literal "&".
    void setText(const QString &text);

    // The caption's colour; the default is the style's window text.
    ColorValue fontColor() const { return m_fontColor; }
    void setFontColor(ColorValue color);

    TDsEffect *effects() const { return FEffect; }
    TDsEffect *FancyEffects() const { return FEffect; }
    TDsGlyph *glyphs() const { return FGlyphs; }
    TDsGlyph *Glyphs() const { return FGlyphs; }

    // Pressed look on or off; also sets whether the pointer counts as over the button.
    void SetFIsDown(bool down);

    bool isDown() const { return FIsDown; }
    bool isHovered() const { return FInRegion; }
    // Which image of the glyph strip shows: 1 normal, 2 disabled, 3 pressed, 4 hover.
    int glyphToDraw() const { return FGlyphToDraw; }
    // Whether (x, y) lies inside the button's shape.
    bool IsInShape(int x, int y) const;
    // Where glyph and caption go at the current size, font and glyph.
    FancyLayout currentLayout() const;

    QSize sizeHint() const override;

signals:
    // Any mouse button or a tap, in the order down, click, up.
    void pressed(Qt::MouseButton button);  // OnMouseDown
    void clicked();                        // OnClick
    void released(Qt::MouseButton button); // OnMouseUp

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void EffectChanged();
    void PaintGlyph(QPainter &painter);
    void PaintCaption(QPainter &painter);
    QColor parentColor() const;
    QSize captionSize() const;
    void updateAccelerator();

    // Pointer handling shared by mouse and touch.
    bool ignoresMouseEvent(const QMouseEvent *event) const;
    void pointerMove(const QPoint &position);
    void pointerDown(Qt::MouseButton button, const QPoint &position);
    void pointerUp(Qt::MouseButton button);
    void pointerLeave();
    bool handleTouch(QTouchEvent *event);

    TDsEffect *FEffect;
    TDsGlyph *FGlyphs;
    bool FIsDown = false;
    bool FInRegion = false;
    int FBmpWidth = 0;
    int FGlyphToDraw = 1;
    FancyLayout m_layout; // FGlyphL, FGlyphT, FTextL, FTextT
    QColor FTransparentColor;

    QString m_caption;
    mutable std::optional<QSize> m_captionSize;
    ColorValue m_fontColor = clWindowText;
    int m_shortcutId = 0;
    Qt::MouseButtons m_heldButtons; // presses that began on the button, not yet released
    int m_touchPointId = -1;        // the finger whose tap is being followed
    bool m_touchSeen = false;       // touch input arrives as touch events here
};
