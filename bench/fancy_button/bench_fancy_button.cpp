// A full repaint of the keypad's twelve keys as fancy buttons, against twelve plain push buttons
// of the same size, in one run: in the kiosk's default look (its default visual style, the keys'
// default effects) at the size the keypad's keys take on a 1280x1024 screen.
#include "common/bench_util.h"
#include "common/keypad_captions.h"
#include "controls/ds_fancy_button.h"
#include "kiosk/keypad_logic.h"
#include "ui/visual_styles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>

#include <cstdio>

namespace {

// The kiosk's default visual style.
const QString kDefaultStyle = QStringLiteral("Amethyst Kamri");
// The keypad area of a 1280x1024 screen: the screen less the top band (153) and the left column
// (297), less the entry area below the keys.
const QSize kKeypadScreen(1280 - 297, 1024 - 153);
const QStringList kCaptions = KeypadCaptions();

QWidget *keypad(const std::function<QWidget *(const QString &, QWidget *)> &makeKey)
{
    auto *pad = new QWidget;
    pad->setAutoFillBackground(true);
    const QSize area(kKeypadScreen.width(),
                     kKeypadScreen.height() - EntryAreaHeight(kKeypadScreen.height()));
    pad->resize(area);
    QFont font = pad->font();
    font.setPixelSize(48);
    font.setBold(true);
    pad->setFont(font);
    const auto rects = KeypadKeyRects(area);
    for (int i = 0; i < kCaptions.size(); ++i)
        makeKey(kCaptions[i], pad)->setGeometry(rects[size_t(i)]);
    return pad;
}

// A key with the default effects, as the kiosk has it when no look is stored.
QWidget *fancyKey(const QString &caption, QWidget *parent)
{
    return new TDsFancyButton(caption, parent);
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

// Milliseconds for one full repaint of each pad: 200 batches of 5 repaints, the two pads taking
// turns (each first in turn) so that both see the same load; the median batch of each counts.
Timings repaintMilliseconds(QWidget *fancy, QWidget *plain, bool emptyCaches)
{
    QImage target(fancy->size().expandedTo(plain->size()), QImage::Format_ARGB32_Premultiplied);
    constexpr int repaints = 5;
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
    for (int run = 0; run < 200; ++run) {
        if (run % 2 == 0) {
            fancyTimes << batch(fancy);
            plainTimes << batch(plain);
        } else {
            plainTimes << batch(plain);
            fancyTimes << batch(fancy);
        }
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
    if (!VisualStyles::switchTo(kDefaultStyle)) {
        std::fprintf(stderr, "bench_fancy_button: no visual style %s\n", qPrintable(kDefaultStyle));
        return 1;
    }
    std::unique_ptr<QWidget> fancy(keypad(fancyKey));
    std::unique_ptr<QWidget> plain(keypad(plainKey));
    fancy->show();
    plain->show();

    // Warm up both, so fonts and styles are loaded before timing.
    repaintMilliseconds(fancy.get(), plain.get(), false);

    const Timings warm = repaintMilliseconds(fancy.get(), plain.get(), false);
    const Timings cold = repaintMilliseconds(fancy.get(), plain.get(), true);
    const QSize key = fancy->findChild<TDsFancyButton *>()->size();
    const QByteArray what = QStringLiteral("keypad repaint, default look, 12 keys %1x%2")
                                    .arg(key.width())
                                    .arg(key.height())
                                    .toUtf8();
    printRatio(what.constData(), warm.fancy, warm.plain, "ms", "at most 3x, under 16 ms");
    printRatio("the same, every face painted anew", cold.fancy, cold.plain, "ms", "under 16 ms");
    return 0;
}
