/*
 * Implements a painted push button for a touch kiosk whose look is held in two owned helper
 * objects, one for face, frame and caption style and one for a strip of equal-width images. Each
 * setter on the helpers stores only a changed value and emits changed, which the button turns into
 * a repaint. Mouse and touch input both go through pointerDown, pointerMove, pointerUp and
 * pointerLeave, which keep FIsDown, FInRegion, the held buttons and the 1-based image number
 * FGlyphToDraw that paintEvent reads. An emitted signal may destroy the button, so a QPointer is
 * checked after each emit before any member is touched.
 */
#include "controls/ds_fancy_button.h"

#include "controls/fancy_button_face.h"

#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcutEvent>
#include <QTouchEvent>

#include <algorithm>
#include <limits>

namespace {

// Stores value unless it equals the field (before any clamping); true when it was stored.
template<typename T>
bool storeChanged(T &field, T value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// The same, then the stored value is clamped to low...high.
template<typename T>
bool storeClamped(T &field, T value, T low, T high)
{
    if (!storeChanged(field, value))
        return false;
    // Returns true whenever value differed from the field, even when clamping gives back the old
    // value: with the radius at kMaxCornerRadius, asking for more stores the same radius and still
    // reports a change.
    field = std::clamp(value, low, high);
    return true;
}

} // namespace

// ---- TDsEffect ---------------------------------------------------------------------------------

TDsEffect::TDsEffect(QObject *parent)
    : QObject(parent)
{}

void TDsEffect::setFaceColor(ColorValue value)
{
    if (storeChanged(FButtonColor, value))
        emit changed();
}

void TDsEffect::setShape(TBtnShape value)
{
    // A value BtnShapeFromOrdinal rejects is dropped and the old shape kept.
    if (BtnShapeFromOrdinal(value) && storeChanged(FBtnShape, value))
        emit changed();
}

void TDsEffect::setCornerRadius(int value)
{
    if (storeClamped(FCornerRadius, value, 0, kMaxCornerRadius))
        emit changed();
}

void TDsEffect::setFrameColor(ColorValue value)
{
    if (storeChanged(FFrameColor, value))
        emit changed();
}

void TDsEffect::setFrameWidth(int value)
{
    if (storeClamped(FFrameWidth, value, kMinFrameWidth, kMaxFrameWidth))
        emit changed();
}

void TDsEffect::setHoverColor(ColorValue value)
{
    if (storeChanged(FHoverColor, value))
        emit changed();
}

void TDsEffect::setTextStyle(TTextStyle value)
{
    if (TextStyleFromOrdinal(value) && storeChanged(FTextStyle, value))
        emit changed();
}

void TDsEffect::setFrameStyle(TFrameStyle value)
{
    if (FrameStyleFromOrdinal(value) && storeChanged(FFrameStyle, value))
        emit changed();
}

// ---- TDsGlyph ----------------------------------------------------------------------------------

TDsGlyph::TDsGlyph(QObject *parent)
    : QObject(parent)
{}

void TDsGlyph::setGlyph(const QImage &image)
{
    FBmpGlyph = image;
    m_maskedStrip = QPixmap();
    if (!image.isNull()) {
        // ARGB32 makes each scan line an array of QRgb with an alpha channel; every pixel exactly
        // the colour of the bottom-left pixel, the one transparentColor reads, becomes fully
        // transparent (QRgb 0).
        QImage masked = image.convertToFormat(QImage::Format_ARGB32);
        const QRgb transparent = masked.pixel(0, masked.height() - 1);
        for (int y = 0; y < masked.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(masked.scanLine(y));
            std::replace(line, line + masked.width(), transparent, QRgb(0));
        }
        m_maskedStrip = QPixmap::fromImage(masked);
    }
    // Emitted even for an identical or null image, unlike the other setters.
    emit changed();
}

void TDsGlyph::setLayout(TBmpLayout value)
{
    if (BmpLayoutFromOrdinal(value) && storeChanged(FBmpLayout, value))
        emit changed();
}

void TDsGlyph::setNumber(int value)
{
    // At least 1, so the divisions by number() in currentLayout and paintEvent never divide by
    // zero.
    if (storeClamped(FGlyphsNum, value, 1, kMaxImages))
        emit changed();
}

void TDsGlyph::setDistance(int value)
{
    // Only the lower bound matters: a negative distance becomes 0.
    if (storeClamped(FGlyphSpace, value, 0, std::numeric_limits<int>::max()))
        emit changed();
}

QColor TDsGlyph::transparentColor() const
{
    if (FBmpGlyph.isNull())
        return {};
    return FBmpGlyph.pixelColor(0, FBmpGlyph.height() - 1);
}

// ---- TDsFancyButton ----------------------------------------------------------------------------

TDsFancyButton::TDsFancyButton(QWidget *parent)
    : QWidget(parent)
    , FEffect(new TDsEffect(this))
    , FGlyphs(new TDsGlyph(this))
{
    // Moves without a pressed button drive the hover look; a finger's tap comes as touch events.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // The button never takes keyboard focus; its mnemonic reaches it as a shortcut instead.
    setFocusPolicy(Qt::NoFocus);
    resize(97, 25);
    // A change to either helper only schedules a repaint; the layout is worked out again at the
    // next paint.
    connect(FEffect, &TDsEffect::changed, this, &TDsFancyButton::EffectChanged);
    connect(FGlyphs, &TDsGlyph::changed, this, &TDsFancyButton::EffectChanged);
}

TDsFancyButton::TDsFancyButton(const QString &text, QWidget *parent)
    : TDsFancyButton(parent)
{
    setText(text);
}

TDsFancyButton::~TDsFancyButton() = default;

void TDsFancyButton::setText(const QString &text)
{
    if (text == m_caption)
        return;
    m_caption = text;
    // The cached size belongs to the old caption, and the shortcut must follow the new &-marked
    // letter.
    m_captionSize.reset();
    updateAccelerator();
    update();
}

void TDsFancyButton::setFontColor(ColorValue color)
{
    if (storeChanged(m_fontColor, color))
        update();
}

void TDsFancyButton::SetFIsDown(bool down)
{
    // The keypad lets go of every key after each tap: only a key whose look changes is drawn
    // again, not twelve in the frame that shows the patient's answer.
    if (FIsDown == down && FInRegion == down)
        return;
    FIsDown = down;
    FInRegion = down;
    update();
}

bool TDsFancyButton::IsInShape(int x, int y) const
{
    // Tests the pixel's centre against the shape path, so an edge pixel counts only when its
    // centre lies inside the outline.
    return buttonShapePath(FEffect->shape(), size(), FEffect->cornerRadius())
            .contains(QPointF(x + 0.5, y + 0.5));
}

QSize TDsFancyButton::sizeHint() const
{
    return QSize(97, 25);
}

void TDsFancyButton::EffectChanged()
{
    update();
}

void TDsFancyButton::updateAccelerator()
{
    if (m_shortcutId != 0)
        releaseShortcut(m_shortcutId);
    m_shortcutId = 0;
    // For a caption such as "&Ja" this gives Alt+J; a caption without & gives an empty sequence
    // and no shortcut is grabbed.
    const QKeySequence accelerator = QKeySequence::mnemonic(m_caption);
    if (!accelerator.isEmpty())
        m_shortcutId = grabShortcut(accelerator);
}

QColor TDsFancyButton::parentColor() const
{
    const QWidget *owner = parentWidget() ? parentWidget() : this;
    return owner->palette().color(owner->backgroundRole());
}

QSize TDsFancyButton::captionSize() const
{
    // Measured once per caption and font: every paint needs it twice.
    if (!m_captionSize) {
        const QFontMetrics metrics(font());
        const int width
                = m_caption.isEmpty()
                          ? 0
                          : metrics.size(Qt::TextSingleLine | Qt::TextShowMnemonic, m_caption)
                                    .width();
        // An empty caption measures 0 wide but keeps the font's line height.
        m_captionSize = QSize(width, metrics.height());
    }
    return *m_captionSize;
}

FancyLayout TDsFancyButton::currentLayout() const
{
    const QImage &strip = FGlyphs->glyph();
    // One image is the strip's width shared by the count: a 64-pixel strip holding 4 images gives
    // 16 each.
    const QSize oneImage(strip.width() / FGlyphs->number(), strip.height());
    return CalcLayout(FGlyphs->layout(), size(), oneImage, FGlyphs->distance(), captionSize());
}

// ---- painting ----------------------------------------------------------------------------------

void TDsFancyButton::paintEvent(QPaintEvent *)
{
    FBmpWidth = FGlyphs->glyph().width() / FGlyphs->number();
    QPainter painter(this);
    painter.setFont(font());
    // Only the gradient frame style draws a face in this method.
    if (FEffect->frameStyle() == fmGradient) {
        FancyFace face;
        face.shape = FEffect->shape();
        face.cornerRadius = FEffect->cornerRadius();
        face.frameWidth = FEffect->frameWidth();
        face.size = size();
        face.face = resolveColor(FEffect->faceColor());
        face.frame = resolveColor(FEffect->frameColor());
        face.background = parentColor();
        face.buttonHighlight = resolveColor(clBtnHighlight);
        face.hovered = FInRegion;
        face.pressed = FIsDown;
        DrawCachedFancyFace(painter, face, devicePixelRatioF());
    }
    // Stored before the glyph and caption are drawn, since both read their positions from
    // m_layout.
    m_layout = currentLayout();
    // Zero when there is no image or the strip is narrower than the image count.
    if (FBmpWidth > 0)
        PaintGlyph(painter);
    PaintCaption(painter);
}

void TDsFancyButton::PaintGlyph(QPainter &painter)
{
    // FGlyphToDraw counts from 1 (1 normal, 2 disabled, 3 pressed, 4 hovered); a number beyond the
    // strip falls back to the first image, so a two-image strip shows image 1 on hover.
    if (FGlyphToDraw > FGlyphs->number())
        FGlyphToDraw = 1;
    const int index = FGlyphToDraw - 1;
    const int height = FGlyphs->glyph().height();
    QRect target(m_layout.glyphLeft, m_layout.glyphTop, FBmpWidth, height);
    // The pressed look shifts the image one pixel right and down, as the caption is shifted.
    if (FIsDown)
        target.translate(1, 1);
    FTransparentColor = FGlyphs->transparentColor();
    painter.drawPixmap(
            target, FGlyphs->maskedStrip(), QRect(index * FBmpWidth, 0, FBmpWidth, height));
}

void TDsFancyButton::PaintCaption(QPainter &painter)
{
    if (m_caption.isEmpty())
        return;
    const QColor textColor
            = resolveColor(FInRegion && !FIsDown ? FEffect->hoverColor() : m_fontColor);
    const QRect area(QPoint(m_layout.textLeft, m_layout.textTop), captionSize());
    const int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;

    // The 3-D effect: a copy of the caption in a light or shadow colour, drawn first.
    const TTextStyle style = FEffect->textStyle();
    QPoint effectOffset;
    ColorValue effectColor = clBtnHighlight;
    switch (style) {
    case txNone:
        break;
    case txLowered:
        // Offsets of the effect copy; when pressed the lowered and shadowed copies move further
        // and the raised copy sits at the area's origin, while the main text itself moves by (1,
        // 1).
        effectOffset = FIsDown ? QPoint(2, 2) : QPoint(1, 1);
        break;
    case txRaised:
        effectOffset = FIsDown ? QPoint(0, 0) : QPoint(-1, -1);
        break;
    case txShadowed:
        effectColor = clBtnShadow;
        effectOffset = FIsDown ? QPoint(3, 3) : QPoint(2, 2);
        break;
    }
    if (style != txNone) {
        painter.setPen(resolveColor(effectColor));
        painter.drawText(area.translated(effectOffset), flags, m_caption);
    }

    QColor mainColor = textColor;
    if (!isEnabled())
        mainColor = resolveColor(style == txShadowed ? clBtnFace : clBtnShadow);
    painter.setPen(mainColor);
    painter.drawText(FIsDown ? area.translated(1, 1) : area, flags, m_caption);
}

// ---- pointer -----------------------------------------------------------------------------------

bool TDsFancyButton::ignoresMouseEvent(const QMouseEvent *event) const
{
    // Once fingers arrive as touch events, mouse events made from them would repeat the tap.
    if (m_touchPointId >= 0)
        return true;
    // Once any touch has been seen, mouse events synthesized from touch are dropped for good; only
    // those from a real mouse still count.
    return m_touchSeen && event->source() != Qt::MouseEventNotSynthesized;
}

void TDsFancyButton::pointerMove(const QPoint &position)
{
    if (FIsDown) {
        // Dragged off the button while pressed: the press is cancelled visually; the release
        // still clicks.
        if (!rect().contains(position))
            pointerLeave();
        return;
    }
    // Outside the shape, even inside the widget's rectangle, the first image and no hover; inside
    // it the fourth image.
    const bool inShape = IsInShape(position.x(), position.y());
    const int glyph = inShape ? 4 : 1;
    if (FInRegion != inShape || FGlyphToDraw != glyph) {
        FInRegion = inShape;
        FGlyphToDraw = glyph;
        update();
    }
}

void TDsFancyButton::pointerDown(Qt::MouseButton button, const QPoint &position)
{
    // Recorded for every button, so pointerUp clicks even for a press outside the shape or with
    // the right button, which never shows the pressed look.
    m_heldButtons |= button;
    QPointer<TDsFancyButton> self(this);
    emit pressed(button);
    // A slot connected to pressed may have destroyed the button; no member is touched after that.
    if (!self)
        return;
    // The pointer is where it is pressed, even when no move came before (a tap).
    pointerMove(position);
    if (button != Qt::RightButton && FInRegion) {
        FIsDown = true;
        FGlyphToDraw = 3;
        update();
    }
}

void TDsFancyButton::pointerUp(Qt::MouseButton button)
{
    // A release whose press this button never saw is a duplicate, not a click.
    if (!(m_heldButtons & button))
        return;
    m_heldButtons &= ~button;
    QPointer<TDsFancyButton> self(this);
    // Clicked comes before released, each followed by a check that the button still exists.
    emit clicked();
    if (!self)
        return;
    emit released(button);
    if (!self)
        return;
    // FIsDown is cleared here only while the pointer is still in the shape; leaving has already
    // cleared it otherwise.
    if (button != Qt::RightButton && FInRegion) {
        FIsDown = false;
        update();
    }
}

void TDsFancyButton::pointerLeave()
{
    // The disabled image (2) when disabled, else the normal one (1).
    FGlyphToDraw = isEnabled() ? 1 : 2;
    FInRegion = false;
    FIsDown = false;
    update();
}

void TDsFancyButton::mousePressEvent(QMouseEvent *event)
{
    if (!ignoresMouseEvent(event))
        pointerDown(event->button(), event->position().toPoint());
}

// A quick second tap is a second ordinary press.
void TDsFancyButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt delivers the second press of a double click as a double-click event; routing it to the
    // press handler keeps it paired with its release.
    mousePressEvent(event);
}

void TDsFancyButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!ignoresMouseEvent(event))
        pointerMove(event->position().toPoint());
}

void TDsFancyButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!ignoresMouseEvent(event))
        pointerUp(event->button());
}

void TDsFancyButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    pointerLeave();
}

void TDsFancyButton::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        m_captionSize.reset();
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            // A press cut short by disabling never clicks.
            m_heldButtons = {};
            m_touchPointId = -1;
        }
        FGlyphToDraw = isEnabled() ? 1 : 2;
        update();
    }
}

bool TDsFancyButton::handleTouch(QTouchEvent *event)
{
    m_touchSeen = true;
    // Accepting every touch event, also when disabled, keeps Qt delivering the rest of the touch
    // sequence to the button.
    event->accept();
    if (!isEnabled())
        return true;
    if (event->type() == QEvent::TouchCancel) {
        // A cancelled touch drops the press without a click.
        m_touchPointId = -1;
        m_heldButtons = {};
        pointerLeave();
        return true;
    }
    QPointer<TDsFancyButton> self(this);
    for (const QEventPoint &point : event->points()) {
        // Only the first finger down is followed; further fingers are ignored until it is lifted
        // or the touch is cancelled.
        if (m_touchPointId < 0 && point.state() == QEventPoint::Pressed) {
            m_touchPointId = point.id();
            pointerDown(Qt::LeftButton, point.position().toPoint());
        } else if (point.id() == m_touchPointId && point.state() == QEventPoint::Released) {
            m_touchPointId = -1;
            pointerUp(Qt::LeftButton);
            if (!self)
                return true;
            // A lifted finger hovers nowhere.
            pointerLeave();
        } else if (point.id() == m_touchPointId && point.state() == QEventPoint::Updated) {
            pointerMove(point.position().toPoint());
        }
        if (!self)
            return true;
    }
    return true;
}

bool TDsFancyButton::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return handleTouch(static_cast<QTouchEvent *>(event));
    case QEvent::Shortcut:
        // Only the shortcut grabbed for this caption's mnemonic; it clicks when enabled and is
        // consumed either way, with no pressed or released signal.
        if (static_cast<QShortcutEvent *>(event)->shortcutId() == m_shortcutId) {
            if (isEnabled())
                emit clicked();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}
