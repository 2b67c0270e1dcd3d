// Shows the fancy button's shapes, text styles and states next to the plain widgets of a
// visual style. With --output it renders one page per style given with --styles into a PNG.
#include "controls/ds_fancy_button.h"
#include "ui/visual_styles.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <memory>

namespace {

// Fixed size of every key and plain button on a page. Its width is also each button column's
// minimum width, so rows with fewer keys still line up.
constexpr QSize kKeySize(150, 60);

// The kiosk's keypad colours, so that the gallery shows a key as a clinic would set it.
void dressAsKey(TDsFancyButton *button)
{
    button->effects()->setFaceColor(rgbColorValue(214, 228, 247));
    button->effects()->setFrameColor(rgbColorValue(24, 52, 110));
    button->effects()->setFrameWidth(8);
    button->effects()->setCornerRadius(14);
    button->setFontColor(rgbColorValue(16, 32, 72));
}

// A key with the defaults: face and caption in the style's own colours.
TDsFancyButton *styleKey(const QString &caption, QWidget *parent)
{
    // Only the size is set here. Face, frame and caption colours stay as the button takes them
    // from the active visual style.
    auto *button = new TDsFancyButton(caption, parent);
    button->setFixedSize(kKeySize);
    return button;
}

// A keypad-coloured key: styleKey's fixed size first, then dressAsKey's face, frame and caption
// colours, frame width and corner radius on top.
TDsFancyButton *key(const QString &caption, QWidget *parent)
{
    TDsFancyButton *button = styleKey(caption, parent);
    dressAsKey(button);
    return button;
}

// A small two-image strip: a check mark, then its disabled grey copy.
QImage checkGlyph()
{
    // Two 20 by 20 images side by side. addCheckGlyph declares two images in the strip, so the
    // enabled mark is on the left and its grey copy on the right.
    QImage strip(40, 20, QImage::Format_RGB32);
    strip.fill(Qt::magenta); // bottom-left pixel: transparent
    // No antialiasing: a glyph with one transparent colour has hard edges.
    QPainter painter(&strip);
    const QColor colors[] = {QColor(20, 130, 60), QColor(150, 150, 150)};
    for (int i = 0; i < 2; ++i) {
        painter.setPen(QPen(colors[i], 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Each mark is the same three-point tick, moved 20 pixels right per image. For i = 1 the
        // points are (23,10), (28,15) and (37,4).
        painter.drawPolyline(
                QPolygon({QPoint(20 * i + 3, 10), QPoint(20 * i + 8, 15), QPoint(20 * i + 17, 4)}));
    }
    return strip;
}

void addCheckGlyph(TDsFancyButton *button)
{
    button->glyphs()->setGlyph(checkGlyph());
    button->glyphs()->setNumber(2);
    button->glyphs()->setDistance(8);
}

// Sends a mouse move with no button at the key's centre, so the key takes its hover look without a
// real pointer. The centre needs the key's final size, so call it only once the page is laid out.
void hover(TDsFancyButton *button)
{
    const QPointF centre = QRectF(button->rect()).center();
    QMouseEvent move(QEvent::MouseMove,
                     centre,
                     button->mapToGlobal(centre),
                     Qt::NoButton,
                     Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(button, &move);
}

// Starts from the font the label gets from the page (20 pixels, bold) and only shrinks it to 15
// pixels. The minimum width keeps column 0 the same width on every row.
QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont labelFont = label->font();
    labelFont.setPixelSize(15);
    label->setFont(labelFont);
    label->setMinimumWidth(120);
    return label;
}

// One page: every look of the fancy button, then the style's own widgets.
class GalleryPage : public QWidget
{
public:
    // Lays out six rows in a five-column grid: the title across all columns, then one row each for
    // shapes, text styles, states, style-coloured keys and plain widgets. Every row is led by a
    // label in column 0. The page's 20-pixel bold font is set before any child is made, so
    // children take it unless they set their own.
    explicit GalleryPage(const QString &styleName, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setAutoFillBackground(true);
        QFont pageFont = font();
        pageFont.setPixelSize(20);
        pageFont.setBold(true);
        setFont(pageFont);
        auto *grid = new QGridLayout(this);
        grid->setSpacing(12);
        auto *title = new QLabel(QStringLiteral("Style: ") + styleName, this);
        grid->addWidget(title, 0, 0, 1, 5);

        grid->addWidget(rowLabel(QStringLiteral("Shapes"), this), 1, 0);
        const std::pair<TBtnShape, const char *> shapes[]
                = {{btnCapsule, "Capsule"}, {btnOval, "Oval"}, {btnRectangle, "Rectangle"}};
        // Shape n goes into column n + 1, leaving column 0 to the row label. The text-style loop
        // below does the same for its four styles.
        for (int i = 0; i < 3; ++i) {
            TDsFancyButton *button = key(QLatin1String(shapes[i].second), this);
            button->effects()->setShape(shapes[i].first);
            grid->addWidget(button, 1, i + 1);
        }

        grid->addWidget(rowLabel(QStringLiteral("Text styles"), this), 2, 0);
        const std::pair<TTextStyle, const char *> textStyles[] = {{txNone, "None"},
                                                                  {txLowered, "Lowered"},
                                                                  {txRaised, "Raised"},
                                                                  {txShadowed, "Shadowed"}};
        for (int i = 0; i < 4; ++i) {
            TDsFancyButton *button = key(QLatin1String(textStyles[i].second), this);
            button->effects()->setTextStyle(textStyles[i].first);
            grid->addWidget(button, 2, i + 1);
        }

        grid->addWidget(rowLabel(QStringLiteral("States"), this), 3, 0);
        grid->addWidget(key(QStringLiteral("Normal"), this), 3, 1);
        // Hovered and Pressed are kept as members because their looks can only be forced by
        // setStates once the page has its geometry.
        m_hovered = key(QStringLiteral("Hovered"), this);
        grid->addWidget(m_hovered, 3, 2);
        m_pressed = key(QStringLiteral("Pressed"), this);
        grid->addWidget(m_pressed, 3, 3);
        TDsFancyButton *disabled = key(QStringLiteral("Disabled"), this);
        disabled->setEnabled(false);
        grid->addWidget(disabled, 3, 4);

        grid->addWidget(rowLabel(QStringLiteral("Style colours"), this), 4, 0);
        // These keep the defaults: face and captions in the style's own colours.
        grid->addWidget(styleKey(QStringLiteral("&Välj"), this), 4, 1);
        // The glyph keys keep the style's colours. The disabled copy next to the enabled one shows
        // how the glyph looks on a disabled key.
        TDsFancyButton *withGlyph = styleKey(QStringLiteral("Ok"), this);
        addCheckGlyph(withGlyph);
        grid->addWidget(withGlyph, 4, 2);
        TDsFancyButton *glyphDisabled = styleKey(QStringLiteral("Ok"), this);
        addCheckGlyph(glyphDisabled);
        glyphDisabled->setEnabled(false);
        grid->addWidget(glyphDisabled, 4, 3);
        TDsFancyButton *frameless = styleKey(QStringLiteral("No frame"), this);
        frameless->effects()->setFrameStyle(fmNone);
        frameless->effects()->setTextStyle(txShadowed);
        grid->addWidget(frameless, 4, 4);

        grid->addWidget(rowLabel(QStringLiteral("Plain widgets"), this), 5, 0);
        auto *plain = new QPushButton(QStringLiteral("Ångra"), this);
        plain->setFixedSize(kKeySize);
        grid->addWidget(plain, 5, 1);
        auto *plainDisabled = new QPushButton(QStringLiteral("Ok"), this);
        plainDisabled->setFixedSize(kKeySize);
        plainDisabled->setEnabled(false);
        grid->addWidget(plainDisabled, 5, 2);
        // The combo box and the line edit stack in one layout that spans columns 3 and 4.
        auto *fields = new QVBoxLayout;
        auto *styles = new QComboBox(this);
        styles->addItems(VisualStyles::names());
        // Only shows the page's style in the list. On a page this combo box has no connection, so
        // choosing in it switches nothing.
        styles->setCurrentText(styleName);
        fields->addWidget(styles);
        fields->addWidget(new QLineEdit(QStringLiteral("19121212-1212"), this));
        grid->addLayout(fields, 5, 3, 1, 2);
        for (int column = 1; column <= 4; ++column)
            grid->setColumnMinimumWidth(column, kKeySize.width());
    }

    // The forced looks, once the page is laid out.
    void setStates()
    {
        // hover() aims at the key's centre, so this is only right after the page is shown and laid
        // out.
        hover(m_hovered);
        m_pressed->SetFIsDown(true);
    }

private:
    TDsFancyButton *m_hovered = nullptr;
    TDsFancyButton *m_pressed = nullptr;
};

// The style is switched before the page is built, so its widgets start under that style. The title
// uses the name VisualStyles reports as active afterwards, not the name that was asked for.
QImage renderPage(const QString &styleName)
{
    VisualStyles::switchTo(styleName);
    GalleryPage page(VisualStyles::activeName());
    // The first event pass lays out and polishes the shown page, so setStates sees real geometry.
    // The second pass lets the forced looks repaint before grab() copies the widget.
    page.show();
    QApplication::processEvents();
    page.setStates();
    QApplication::processEvents();
    return page.grab().toImage();
}

// Stacks the pages top to bottom on black, with 6 pixels below each, as wide as the widest page.
// For example, pages of 700 by 500 and 720 by 480 make a 720 by 992 sheet. With no styles the
// sheet has no size, save() fails and the result is 1.
int writeGallery(const QString &path, const QStringList &styles)
{
    QList<QImage> pages;
    QSize total(0, 0);
    for (const QString &style : styles) {
        pages << renderPage(style);
        total = QSize(std::max(total.width(), pages.last().width()),
                      total.height() + pages.last().height() + 6);
    }
    QImage sheet(total, QImage::Format_RGB32);
    sheet.fill(Qt::black);
    QPainter painter(&sheet);
    int top = 0;
    for (const QImage &page : pages) {
        painter.drawImage(0, top, page);
        top += page.height() + 6;
    }
    painter.end();
    if (!sheet.save(path)) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}

// Interactive: pick a style from the list and try the buttons.
class GalleryWindow : public QWidget
{
public:
    // The chooser stays at the top of the window. Each pick switches the style and replaces the
    // page below it.
    GalleryWindow()
    {
        setWindowTitle(QStringLiteral("Fancy button gallery"));
        m_layout = new QVBoxLayout(this);
        auto *chooser = new QComboBox(this);
        chooser->addItems(VisualStyles::names());
        chooser->setCurrentText(VisualStyles::activeName());
        m_layout->addWidget(chooser);
        showPage();
        connect(chooser, &QComboBox::currentTextChanged, this, [this](const QString &name) {
            VisualStyles::switchTo(name);
            showPage();
        });
    }

private:
    void showPage()
    {
        // reset() deletes the previous page, which also takes it out of the layout. Adding the new
        // page to the layout makes the window its parent, while m_page still owns it.
        m_page.reset(new GalleryPage(VisualStyles::activeName()));
        m_layout->addWidget(m_page.get());
        m_page->setStates();
    }

    QVBoxLayout *m_layout;
    // Members are destroyed before the QWidget base deletes its children. So the page is deleted
    // here first, and by then it is no longer among the window's children.
    std::unique_ptr<GalleryPage> m_page;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "The fancy button's shapes, text styles and states in the visual styles."));
    parser.addHelpOption();
    const QCommandLineOption output(QStringLiteral("output"),
                                    QStringLiteral("Render the pages into this PNG file and quit."),
                                    QStringLiteral("file"));
    const QCommandLineOption styles(QStringLiteral("styles"),
                                    QStringLiteral("Comma-separated style names for --output."),
                                    QStringLiteral("names"),
                                    QStringLiteral("Windows,Amethyst Kamri,Cyan Night"));
    parser.addOption(output);
    parser.addOption(styles);
    parser.process(app);

    // Styles are split on commas exactly as given, without trimming, so spaces around the names
    // stay part of them.
    if (parser.isSet(output))
        return writeGallery(parser.value(output), parser.value(styles).split(u','));
    GalleryWindow window;
    window.show();
    return app.exec();
}
