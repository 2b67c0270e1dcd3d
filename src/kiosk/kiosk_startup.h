#pragma once

#include <array>

class TForm1;

// The kiosk's start-up on its window, one method per step, each callable on its own: connections,
// style, clinic, language, screen texts and the administration channel.
class KioskStartup
{
public:
    enum class StepResult { Continue, Stop };

    explicit KioskStartup(TForm1 &window);

    // Every step in order, up to the first look of the screen; false when one stopped the
    // start-up.
    bool run();
    // What serves the first patient rather than the first look: the check-in's statements
    // prepared, the kept arrivals and the day's snapshot, speech. Run once run() succeeded.
    void PrepareForPatients();

    StepResult InitSuitePathsStep();
    StepResult CreateCipherStep();
    StepResult PrepareScreensStep();
    StepResult FillStyleListStep();
    StepResult ApplyStyleStep();
    StepResult CreateDefaultQueryStep();
    StepResult BuildConnectionStringStep();
    StepResult SetFormatsStep();
    StepResult OpenConnectionsStep();
    // The steps run under the progress display.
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
    struct Step
    {
        const char *name;
        StepResult (KioskStartup::*run)();
    };

    void serveQuietly();
    void readPeriodAndSearch();
    void applyStartupBoxSeconds();

    static const std::array<Step, 10> kSteps;
    TForm1 &m_window;
};
