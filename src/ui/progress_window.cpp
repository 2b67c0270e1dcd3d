/*
 * Shows a progress window while the program works. WidgetProgressHost::showWindow builds a
 * TfrmProgress with a busy bar and starts a TProgressThread, which sends the caption with elapsed
 * seconds (formatted by ProgressCaption) to the window through a queued signal. hideWindow stops
 * and waits for the thread, then deletes the window; a later showWindow builds both afresh.
 * install keeps one static host for the application's life.
 */
#include "ui/progress_window.h"

#include "core/formats.h"
#include "core/translation.h"
#include "ui/form_translation.h"
#include "ui/visual_styles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

TfrmProgress::TfrmProgress(QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , GroupBox1(new QGroupBox(this))
    , Label1(new QLabel(GroupBox1))
    , Label2(new QLabel(GroupBox1))
    , Animate1(new QProgressBar(GroupBox1))
{
    setObjectName(QStringLiteral("frmProgress"));
    setFixedSize(296, 117);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(3, 3, 296 - 6, 117 - 6);
    // A frame drawn by the style sheet: Fusion draws it from a picture, and the first picture a
    // program reads loads every picture plug-in there is, which the kiosk's start-up waits for.
    GroupBox1->setStyleSheet(QStringLiteral(
            "QGroupBox#GroupBox1 { border: 1px solid palette(mid); border-radius: 3px; }"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setMinimumHeight(28);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Animate1->setTextVisible(false);
    // A range of 0 to 1 shows a still bar; startAnimation switches to the busy range 0 to 0.
    Animate1->setRange(0, 1);
    auto *layout = new QVBoxLayout(GroupBox1);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(Animate1);
}

void TfrmProgress::setTexts(const QString &caption, const QString &status)
{
    setWindowTitle(caption);
    Label1->setText(status);
}

// A busy bar: the style animates a bar without a range.
void TfrmProgress::startAnimation()
{
    Animate1->setRange(0, 0);
}

void TfrmProgress::stopAnimation()
{
    Animate1->setRange(0, 1);
}

void TfrmProgress::closeEvent(QCloseEvent *event)
{
    event->ignore(); // only the program hides it
}

void TfrmProgress::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QString ProgressCaption(const QString &caption, int millisecondsPassed, QChar decimalSeparator)
{
    // "0.#": tenths of a second, the decimal only when it is not zero.
    const int tenths = (millisecondsPassed + 50) / 100;
    QString seconds = QString::number(tenths / 10);
    if (tenths % 10 != 0)
        seconds += decimalSeparator + QString::number(tenths % 10);
    return caption + QStringLiteral(" - ") + seconds + QLatin1Char('s');
}

TProgressThread::TProgressThread(QObject *parent)
    : QThread(parent)
    , cap(Translate(QStringLiteral("Status")))
    , txt(Translate(QStringLiteral("Systemet arbetar, detta kan ta flera minuter...")))
    , decimalSeparator(CurrentProcessFormats().decimalSeparator)
{}

void TProgressThread::stop()
{
    QMutexLocker lock(&m_mutex);
    m_stop = true;
    m_wake.wakeAll();
}

bool TProgressThread::pause(int milliseconds)
{
    QMutexLocker lock(&m_mutex);
    // The flag is tested under the mutex before waiting, so a stop that came before the wait ends
    // the pause at once rather than after the full time.
    if (!m_stop)
        m_wake.wait(&m_mutex, QDeadlineTimer(milliseconds));
    return !m_stop;
}

void TProgressThread::run()
{
    // The first second passes silently; the first caption is sent at 1200 ms, then one every 200
    // ms.
    if (!pause(1000))
        return;
    timepassed = 1000;
    for (;;) {
        timepassed += 200;
        if (FTaskbarenabled)
            progressbarnr = (progressbarnr + 1) % 11;
        emit captionChanged(ProgressCaption(cap, timepassed, decimalSeparator));
        if (!pause(200))
            return;
    }
}

WidgetProgressHost::~WidgetProgressHost()
{
    // The host is a static destroyed at exit. While the application object still exists the window
    // is hidden as usual; afterwards only the thread is stopped and widgets are left alone.
    if (QCoreApplication::instance()) {
        hideWindow();
    } else if (m_thread) {
        m_thread->stop();
        m_thread->wait(QDeadlineTimer(1000));
    }
}

void WidgetProgressHost::showWindow(const QString &caption, const QString &status)
{
    // A second call only updates the texts of the open window; the running thread keeps the
    // caption it was given.
    if (m_form) {
        m_form->setTexts(caption, status);
        return;
    }
    auto *thread = new TProgressThread();
    m_form = new TfrmProgress();
    m_form->setAttribute(Qt::WA_DeleteOnClose, false);
    TranslateForm(m_form);
    m_form->setTexts(caption, status);
    m_form->startAnimation();
    m_form->show();
    thread->cap = caption;
    thread->txt = status;
    // The signal is emitted on the worker thread; the queued connection runs setWindowTitle on the
    // window's thread.
    QObject::connect(thread,
                     &TProgressThread::captionChanged,
                     m_form,
                     &QWidget::setWindowTitle,
                     Qt::QueuedConnection);
    // The thread has no parent and deletes itself once finished; the QPointer in m_thread then
    // reads null.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_thread = thread;
    thread->start();
}

void WidgetProgressHost::hideWindow()
{
    if (m_thread) {
        m_thread->stop();
        // It wakes at once; the wait is only a bound for a thread that is not scheduled.
        m_thread->wait(QDeadlineTimer(1000));
        m_thread = nullptr;
    }
    if (m_form) {
        m_form->stopAnimation();
        // Deleting clears the QPointer, so windowExists reports false and the next showWindow
        // builds a new window.
        delete m_form;
    }
}

QString WidgetProgressHost::activeStyleName() const
{
    return VisualStyles::activeName();
}

qint64 WidgetProgressHost::mainWindowHandle() const
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // The progress window is a Qt::Tool window, so it is never the one returned. A result of 0
        // means no created, visible main window.
        if (window->isVisible() && window->windowType() == Qt::Window
            && window->testAttribute(Qt::WA_WState_Created))
            return qint64(window->winId());
    }
    return 0;
}

void WidgetProgressHost::setBusyCursor(bool busy)
{
    // Override cursors stack, so the flag keeps one push for each pop; repeated calls with the
    // same value do nothing.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void WidgetProgressHost::install()
{
    static WidgetProgressHost host;
    setProgressWindowHost(&host);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { HideProgressWindow(); });
}
