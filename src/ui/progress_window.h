#pragma once

#include "progress/progress.h"

#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>
#include <QWidget>

class QGroupBox;
class QLabel;
class QProgressBar;

// The in-process progress window: a small tool window on top of the others, centred, that the
// user cannot close; the status text above a busy animation. The display program shows the same
// window.
class TfrmProgress : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget *parent = nullptr);

    void setTexts(const QString &caption, const QString &status);
    void startAnimation();
    void stopAnimation();

    QGroupBox *GroupBox1;
    QLabel *Label1; // the status text
    QLabel *Label2;
    QProgressBar *Animate1;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

// The caption with the seconds shown so far: "Status - 1,2s" (at most one decimal, the
// kiosk's decimal separator).
QString ProgressCaption(const QString &caption, int millisecondsPassed, QChar decimalSeparator);

// Counts the seconds into the in-process window's caption while it shows. The only worker
// thread of the suite: it reads its own fields and reaches the window only through the queued
// captionChanged signal.
class TProgressThread : public QThread
{
    Q_OBJECT
public:
    explicit TProgressThread(QObject *parent = nullptr);

    // Set before start.
    QString cap;
    QString txt;
    QChar decimalSeparator;

    int timepassed = 0;
    int progressbarnr = 0;
    bool FTaskbarenabled = false; // no task-bar progress on this system

    // Asks the thread to end; it wakes at once.
    void stop();

signals:
    void captionChanged(const QString &caption);

protected:
    void run() override;

private:
    // False when asked to end during the pause.
    bool pause(int milliseconds);

    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_stop = false;
};

// The widget side of the progress link: the in-process window with its thread, the visual
// style and the main window.
class WidgetProgressHost : public ProgressWindowHost
{
public:
    ~WidgetProgressHost() override;

    void showWindow(const QString &caption, const QString &status) override;
    void hideWindow() override;
    bool windowExists() const override { return !m_form.isNull(); }
    QString activeStyleName() const override;
    qint64 mainWindowHandle() const override;
    void setBusyCursor(bool busy) override;

    TfrmProgress *window() const { return m_form; }
    TProgressThread *thread() const { return m_thread; }

    // Installs one host for the application's life.
    static void install();

private:
    QPointer<TfrmProgress> m_form;
    QPointer<TProgressThread> m_thread;
    bool m_busy = false;
};
