// A full repaint of the keypad's twelve keys (138 x 65, frame width 14) as fancy buttons,
// against twelve plain push buttons of the same size, in one run.
#include "common/bench_util.h"
#include "controls/ds_fancy_button.h"

#include <QApplication>
#include <QElapsedTimer>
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

struct Timings
{
    double fancy;
    double plain;
};

// Milliseconds for one full repaint of each pad: batches of 20 repaints, the two pads taking
// turns so that both see the same load on the machine; the median batch of each counts.
Timings repaintMilliseconds(QWidget *fancy, QWidget *plain, bool emptyCaches)
{
    QImage target(fancy->size().expandedTo(plain->size()), QImage::Format_ARGB32_Premultiplied);
    constexpr int repaints = 20;
    auto batch = [&](QWidget *pad) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < repaints; ++i) {
            if (emptyCaches)
                QPixmapCache::clear();
            QPainter painter(&target);
            pad->render(&painter);
        }
        return timer.nsecsElapsed() / 1e6 / repaints;
    };
    QList<double> fancyTimes, plainTimes;
    for (int run = 0; run < 31; ++run) {
        fancyTimes << batch(fancy);
        plainTimes << batch(plain);
    }
    std::sort(fancyTimes.begin(), fancyTimes.end());
    std::sort(plainTimes.begin(), plainTimes.end());
    return {fancyTimes[fancyTimes.size() / 2], plainTimes[plainTimes.size() / 2]};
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
    repaintMilliseconds(fancy.get(), plain.get(), false);

    const Timings warm = repaintMilliseconds(fancy.get(), plain.get(), false);
    const Timings cold = repaintMilliseconds(fancy.get(), plain.get(), true);
    printRatio("keypad repaint, 12 keys 138x65 frame 14",
               warm.fancy,
               warm.plain,
               "ms",
               "at most 3x, under 16 ms");
    printRatio("the same, every face painted anew", cold.fancy, cold.plain, "ms", "under 16 ms");
    return 0;
}
