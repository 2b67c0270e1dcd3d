#pragma once

#include <QWidget>

#include <array>
#include <functional>

class LogoView;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QTimer;

using TKey128 = std::array<quint8, 16>;

// The kiosk's full-screen window. It owns the connections, sockets and timers; its methods are
// thin entry points into the subsystems.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The start-up sequence; false when it stopped early.
    bool FormCreate();
    void FormShow();
    void FormActivate();
    void Timer1Timer();

    // Design size of the window; shown at the screen's size.
    static constexpr QSize kDesignSize{791, 573};

    // Fields of the kiosk.
    QString klocktext;
    bool SelectingPort = false;
    bool GlobalSMSEnabled = false;
    TKey128 Key{};
    bool socketConnected = false;
    bool isServerSocket = false;
    bool connectionError = false;
    qint32 tidbokPeriodLangd = 0;
    bool LanguageLoadedAtStart = false;
    bool terminateRequested = false;

    // Components, by the names the kiosk gives them.
    QFrame *Panel1 = nullptr;
    QFrame *Panel7 = nullptr;
    QTextEdit *wwDBRichEdit1 = nullptr;
    QFrame *Panel6 = nullptr;
    LogoView *Image1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QComboBox *ComboBox3 = nullptr;
    QFrame *Panel2 = nullptr;
    QFrame *Panel5 = nullptr;
    QLabel *panKlocka = nullptr;
    QTextEdit *wwDBRichEdit2 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QStackedWidget *mainArea = nullptr;
    QFrame *Panel12 = nullptr;
    QFrame *Panel3 = nullptr;
    QFrame *Panel4 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    QFrame *Panel8 = nullptr;
    QListWidget *ListBox1 = nullptr;
    QPushButton *DsFancyButton1 = nullptr;
    QFrame *Panel10 = nullptr;
    QListWidget *ListBox2 = nullptr;
    QPushButton *DsFancyButton2 = nullptr;
    QPushButton *DsFancyButton3 = nullptr;
    QTextEdit *wwDBRichEdit3 = nullptr;
    QTextEdit *cutnpasterichedit = nullptr;

    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;
    QTimer *Timer3 = nullptr;

    // The clock bar's format: the label between double quotes, a blank, "hh:mm".
    static QString ClockFormat(const QString &label);
    // The screen in front of the main area.
    QWidget *frontScreen() const;
    void bringToFront(QWidget *screen);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

public:
    // The start-up, one method per step, each callable on its own.
    enum class StepResult { Continue, Stop };
    StepResult InitSuitePathsStep();
    StepResult CreateCipherStep();
    StepResult PrepareScreensStep();
    StepResult FillStyleListStep();
    StepResult ApplyStyleStep();
    StepResult CreateDefaultQueryStep();
    StepResult BuildConnectionStringStep();
    StepResult SetFormatsStep();
    StepResult OpenConnectionsStep();
    StepResult GuardedStartupSteps();
    void ProgramUpdateStep();
    void ClinicNumberStep();
    void LogoStep();
    void LanguageStep();
    void ClockStep();
    void TranslateButtonsStep();
    void PublishVersionStep();
    void ProbeSmsStep();
    void LoadScreenTextsStep();
    void AdministrationChannelStep();

private:
    struct StartupStep
    {
        const char *name;
        StepResult (TForm1::*run)();
    };

    void buildWidgets();
    void buildTopBand();
    void buildLeftColumn();
    void buildMainArea();
    void buildOffScreenEditors();
    void buildTimers();

    static const std::array<StartupStep, 10> kStartupSteps;
};
