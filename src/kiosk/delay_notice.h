#pragma once

#include <QDialog>
#include <QVariant>

class DbRichTextView;
class QFrame;
class QLabel;
class QTimer;
class RichTextView;
class TDsFancyButton;

// The delay notice: when the caregiver's book runs late, a patient first reads the clinic's
// text with the minutes of delay, for 15 seconds or until "Stäng".
class TForm2 : public QDialog
{
    Q_OBJECT
public:
    static constexpr QSize kDesignSize{394, 378};
    static constexpr int kSeconds = 15;

    explicit TForm2(QWidget *parent = nullptr);

    // Runs the creation handler: translation, "Stäng", countdown, background and button look.
    void FormCreate(const QColor &background, const TDsFancyButton *buttonLook);
    // Shows the stored delay text, or keeps the default one when it is 10 characters or
    // shorter; every "%min%" becomes minuterforsenad in the place-holder's look.
    void ShowDelayText(const QVariant &storedText);
    void Timer1Timer();
    int secondsLeft() const { return m_secondsLeft; }
    // More time to read it (a patient asked for it, or reads with help).
    void addSeconds(int seconds);

    int minuterforsenad = 0;

    DbRichTextView *wwDBRichEdit1 = nullptr;
    RichTextView *wwDBRichEdit2 = nullptr;
    QFrame *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    TDsFancyButton *Button12 = nullptr;
    QTimer *Timer1 = nullptr;

    // The text shown when the database has none for the clinic.
    static QByteArray DefaultTextRtf();

protected:
    void done(int result) override;

private:
    void makeReadable();
    void buildWidgets();

    int m_secondsLeft = kSeconds;
};

// Gives a button the look of another: font colour, font, face, frame, corners, shape and
// text style; not the hover colour.
void CopyButtonLook(const TDsFancyButton &from, TDsFancyButton &to);
