#include "kiosk/main_window.h"

#include "kiosk/kiosk_state.h"
#include "kiosk/logo.h"
#include "suite/formats.h"
#include "suite/clock.h"
#include "suite/identity.h"
#include "suite/messages.h"
#include "suite/progress.h"
#include "suite/registry.h"
#include "suite/suite_error.h"
#include "suite/translation.h"
#include "suite/widgets/form_translation.h"
#include "suite/widgets/visual_styles.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

namespace {

const QString kDefaultStyle = QStringLiteral("Amethyst Kamri");

// Hides the progress display when the guarded part of the start-up is left, however it ends.
struct ProgressGuard
{
    ~ProgressGuard() { HideProgress(false); }
};

} // namespace

const std::array<TForm1::StartupStep, 10> TForm1::kStartupSteps = {{
        {"suite paths", &TForm1::InitSuitePathsStep},
        {"suite cipher", &TForm1::CreateCipherStep},
        {"screens", &TForm1::PrepareScreensStep},
        {"style list", &TForm1::FillStyleListStep},
        {"style", &TForm1::ApplyStyleStep},
        {"default query", &TForm1::CreateDefaultQueryStep},
        {"connection string", &TForm1::BuildConnectionStringStep},
        {"formats", &TForm1::SetFormatsStep},
        {"connections", &TForm1::OpenConnectionsStep},
        {"guarded start-up", &TForm1::GuardedStartupSteps},
}};

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
{
    buildWidgets();
}

TForm1::~TForm1() = default;

bool TForm1::FormCreate()
{
    for (const StartupStep &step : kStartupSteps) {
        if ((this->*step.run)() == StepResult::Stop) {
            unsetCursor();
            return false;
        }
    }
    Timer1->start();
    return true;
}

TForm1::StepResult TForm1::InitSuitePathsStep()
{
    try {
        InitCurrentPath();
    } catch (const SuiteError &error) {
        ShowError(error.message());
        return StepResult::Stop;
    }
    return StepResult::Continue;
}

TForm1::StepResult TForm1::CreateCipherStep()
{
    return StepResult::Continue;
}

TForm1::StepResult TForm1::PrepareScreensStep()
{
    bringToFront(Panel12);
    return StepResult::Continue;
}

TForm1::StepResult TForm1::FillStyleListStep()
{
    ComboBox2->clear();
    ComboBox2->addItems(VisualStyles::names());
    return StepResult::Continue;
}

TForm1::StepResult TForm1::ApplyStyleStep()
{
    const QString section = QStringLiteral("KlientSettings");
    const QString name = QStringLiteral("Style");
    if (ReadSetting(section, name) == kRegistryMissing)
        WriteSetting(section, name, kDefaultStyle);
    VisualStyles::switchTo(ReadSetting(section, name));
    ComboBox2->setCurrentIndex(ComboBox2->findText(VisualStyles::activeName()));
    return StepResult::Continue;
}

TForm1::StepResult TForm1::CreateDefaultQueryStep()
{
    return StepResult::Continue;
}

TForm1::StepResult TForm1::BuildConnectionStringStep()
{
    ShowInfo(QStringLiteral("Databasanslutningen är inte inställd."));
    return StepResult::Stop;
}

TForm1::StepResult TForm1::SetFormatsStep()
{
    SetProcessFormats();
    return StepResult::Continue;
}

TForm1::StepResult TForm1::OpenConnectionsStep()
{
    return StepResult::Continue;
}

TForm1::StepResult TForm1::GuardedStartupSteps()
{
    ProgressGuard guard;
    ShowProgress(Translate(QStringLiteral("Ansluter till databasen")),
                 Translate(QStringLiteral("Ansluter till databasen, vänta...")));
    ProgramUpdateStep();
    ClinicNumberStep();
    LogoStep();
    LanguageStep();
    ClockStep();
    TranslateButtonsStep();
    PublishVersionStep();
    ProbeSmsStep();
    LoadScreenTextsStep();
    AdministrationChannelStep();
    return StepResult::Continue;
}

void TForm1::ProgramUpdateStep() {}

void TForm1::ClinicNumberStep()
{
    QString number;
    if (IsRemoteSession())
        number = QString();
    else
        number = ReadSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik"));
    if (number == kRegistryMissing || number == QLatin1String("-1"))
        number.clear();
    SetCurrentKlinikNr(number);
}

void TForm1::LogoStep()
{
    const QString file = FindLogoFile(QDir::current());
    QString error;
    if (!file.isEmpty() && !Image1->load(file, &error))
        ShowInfo(QStringLiteral("Det gick inte att ladda logon!") + QStringLiteral("\r\r") + error);
    // The header text takes the whole top band when there is no logo.
    Panel6->setVisible(Image1->hasPicture());
}

void TForm1::LanguageStep()
{
    LanguageLoaded = LoadLanguageFile(LocateLanguageFile());
    LanguageLoadedAtStart = LanguageLoaded;
    TranslateForm(this);
}

QString TForm1::ClockFormat(const QString &label)
{
    return QLatin1Char('"') + label + QStringLiteral(" \" hh:mm");
}

void TForm1::ClockStep()
{
    klocktext = Translate(QStringLiteral("Klockan är:"));
    Timer1Timer();
}

void TForm1::Timer1Timer()
{
    panKlocka->setText(FormatDateTime(ClockFormat(klocktext), Clock::current().now()));
}

void TForm1::TranslateButtonsStep()
{
    for (QPushButton *button : {DsFancyButton1, DsFancyButton2, DsFancyButton3})
        button->setText(Translate(button->text()));
}

void TForm1::PublishVersionStep() {}

void TForm1::ProbeSmsStep() {}

void TForm1::LoadScreenTextsStep() {}

void TForm1::AdministrationChannelStep() {}

QWidget *TForm1::frontScreen() const
{
    return mainArea->currentWidget();
}

void TForm1::bringToFront(QWidget *screen)
{
    mainArea->setCurrentWidget(screen);
}

void TForm1::FormShow()
{
    if (const QScreen *screen = this->screen())
        setGeometry(screen->geometry());
    Memo2->setFocus();
}

void TForm1::FormActivate()
{
    SetProcessFormats();
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TForm1::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
}
