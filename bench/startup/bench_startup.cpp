// Start-up to the first painted frame of the main window, against a bare window with the
// same number of widgets, in one run.
#include "common/bench_util.h"
#include "controls/ds_fancy_button.h"
#include "kiosk/main_window.h"
#include "platform/linux/ini_registry_store.h"
#include "suite/messages.h"
#include "suite/registry.h"
#include "suite/widgets/visual_styles.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

namespace {

// Ends the wait at the window's first paint.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *window) { window->installEventFilter(this); }
    void wait()
    {
        QTimer::singleShot(5000, &m_loop, &QEventLoop::quit);
        m_loop.exec();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, &m_loop, &QEventLoop::quit);
        return false;
    }

private:
    QEventLoop m_loop;
};

// The Qt kind a widget of ours is built on; a fancy button stands where a push button would.
QString plainKindOf(const QWidget *widget)
{
    if (qobject_cast<const TDsFancyButton *>(widget))
        return QStringLiteral("QPushButton");
    const QMetaObject *meta = widget->metaObject();
    while (meta->superClass() && !QByteArray(meta->className()).startsWith('Q'))
        meta = meta->superClass();
    return QLatin1String(meta->className());
}

// The kind of every widget of the main window, so that the baseline builds the same kinds.
QStringList widgetClasses()
{
    TForm1 form;
    QStringList classes;
    const auto children = form.findChildren<QWidget *>();
    for (const QWidget *child : children)
        classes << plainKindOf(child);
    return classes;
}

QWidget *plainWidgetOfKind(const QString &className, QWidget *parent)
{
    if (className == QLatin1String("QTextEdit"))
        return new QTextEdit(parent);
    if (className == QLatin1String("QPlainTextEdit"))
        return new QPlainTextEdit(parent);
    if (className == QLatin1String("QListWidget"))
        return new QListWidget(parent);
    if (className == QLatin1String("QComboBox"))
        return new QComboBox(parent);
    if (className == QLatin1String("QPushButton"))
        return new QPushButton(parent);
    if (className == QLatin1String("QLabel"))
        return new QLabel(parent);
    if (className == QLatin1String("QFrame"))
        return new QFrame(parent);
    return new QWidget(parent);
}

void showAndPaint(QWidget &window)
{
    FirstPaint paint(&window);
    window.show();
    paint.wait();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    platform::IniRegistryStore store(dir.filePath(QStringLiteral("u.ini")),
                                     dir.filePath(QStringLiteral("m.ini")));
    SetRegistryStore(&store);
    MessageRecorder quiet;
    const QStringList classes = widgetClasses();
    constexpr int runs = 15;

    // Every run starts as a fresh kiosk does: in the plain system look.
    const double ours = medianMilliseconds(
            runs,
            [] {
                TForm1 form;
                form.FormCreate();
                showAndPaint(form);
            },
            [] { VisualStyles::switchTo(VisualStyles::kWindows); });
    const double sameKinds = medianMilliseconds(runs, [&classes] {
        QWidget window;
        window.resize(TForm1::kDesignSize);
        for (const QString &className : classes)
            plainWidgetOfKind(className, &window);
        showAndPaint(window);
    });
    const double bare = medianMilliseconds(runs, [&classes] {
        QWidget window;
        window.resize(TForm1::kDesignSize);
        for (qsizetype i = 0; i < classes.size(); ++i)
            new QWidget(&window);
        showAndPaint(window);
    });
    std::printf("widgets in the main window: %lld\n", static_cast<long long>(classes.size() + 1));
    printRatio("start-up to first paint vs same kinds", ours, sameKinds, "ms", "at most 2x");
    printRatio("start-up to first paint vs bare QWidgets", ours, bare, "ms", "at most 2x");
    return 0;
}
