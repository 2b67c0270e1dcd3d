// A full repaint of the keypad's twelve keys (138 x 65, frame width 14) as fancy buttons,
// against twelve plain push buttons of the same size, in one run.
#include "common/bench_util.h"
#include "controls/ds_fancy_button.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>

namespace {

constexpr QSize kKeySize(138, 65);
const QStringList kCaptions = {
        QStringLiteral("1"),
        QStringLiteral("2"),
        QStringLiteral("3"),
        QStringLiteral("4"),
        QStringLiteral("5"),
        QStringLiteral("6"),
        QStringLiteral("7"),
        QStringLiteral("8"),
        QStringLiteral("9"),
        QStringLiteral("Ångra"),
        QStringLiteral("0"),
        QStringLiteral("Ok"),
};

QWidget *keypad(const std::function<QWidget *(const QString &, QWidget *)> &makeKey)
{
    auto *pad = new QWidget;
    pad->setAutoFillBackground(true);
    pad->resize(3 * (kKeySize.width() + 8), 4 * (kKeySize.height() + 8));
    QFont font = pad->font();
    font.setPixelSize(28);
    font.setBold(true);
    pad->setFont(font);
    for (int i = 0; i < kCaptions.size(); ++i) {
        QWidget *key = makeKey(kCaptions[i], pad);
        key->setGeometry(QRect(
                QPoint(i % 3 * (kKeySize.width() + 8), i / 3 * (kKeySize.height() + 8)), kKeySize));
    }
    return pad;
}

QWidget *fancyKey(const QString &caption, QWidget *parent)
{
    auto *key = new TDsFancyButton(caption, parent);
    key->effects()->setFrameWidth(14);
    key->effects()->setCornerRadius(14);
    key->effects()->setFaceColor(rgbColorValue(214, 228, 247));
    key->effects()->setFrameColor(rgbColorValue(24, 52, 110));
    key->effects()->setTextStyle(txLowered);
    return key;
}

QWidget *plainKey(const QString &caption, QWidget *parent)
{
    return new QPushButton(caption, parent);
}

// Milliseconds for one full repaint of the pad (median of runs of 20 repaints).
double repaintMilliseconds(QWidget *pad, bool emptyCaches)
{
    QImage target(pad->size(), QImage::Format_ARGB32_Premultiplied);
    constexpr int repaints = 20;
    return medianMilliseconds(15,
                              [&] {
                                  for (int i = 0; i < repaints; ++i) {
                                      if (emptyCaches)
                                          QPixmapCache::clear();
                                      QPainter painter(&target);
                                      pad->render(&painter);
                                  }
                              })
           / repaints;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> fancy(keypad(fancyKey));
    std::unique_ptr<QWidget> plain(keypad(plainKey));
    fancy->show();
    plain->show();

    // Warm up both, so fonts and styles are loaded before timing.
    repaintMilliseconds(fancy.get(), false);
    repaintMilliseconds(plain.get(), false);

    const double fancyWarm = repaintMilliseconds(fancy.get(), false);
    const double plainWarm = repaintMilliseconds(plain.get(), false);
    const double fancyCold = repaintMilliseconds(fancy.get(), true);
    const double plainCold = repaintMilliseconds(plain.get(), true);
    printRatio("keypad repaint, 12 keys 138x65 frame 14",
               fancyWarm,
               plainWarm,
               "ms",
               "at most 3x, under 16 ms");
    printRatio("the same, every face painted anew", fancyCold, plainCold, "ms", "under 16 ms");
    return 0;
}
