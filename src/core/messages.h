#pragma once

#include <QList>
#include <QPoint>
#include <QString>

#include <functional>

// The suite's message boxes. Every box of the kiosk goes through here: the progress display is
// hidden first, the row-conflict error is explained in Swedish, and a presenter shows the box.
// The application installs the widget presenter; tests install a MessageRecorder.
//
// The kiosk stands unattended in a waiting room (SetUnattended): nobody from the staff is there
// to press a button and the next person at the screen is a patient. Then every box closes by
// itself after its time (BoxSeconds) with its safe answer, the return to idle closes whatever is
// still open (DismissBoxes), and a box only staff can act on (ForStaff) is not shown at all: its
// text goes to the log and its item is reported as needing attention in "STATUS?".

enum class MessageKind { Information, Error, Warning, Confirmation, Balloon, Plain };

// Dialog results as the callers compare them (Yes is 6, anything else is no).
enum DialogResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

struct MessageBoxRequest
{
    MessageKind kind = MessageKind::Information;
    QString caption;
    QString text;
    QPoint point; // balloon hints only
    // Seconds the box stays when nobody answers; 0: until answered (a staff tool's box).
    int timeoutSeconds = 0;
    // The answer of a box that closed by itself or was dismissed.
    int safeAnswer = mrOk;
};

class MessagePresenter
{
public:
    virtual ~MessagePresenter() = default;
    // Shows the box modally and returns the dialog result; a box with a time-out returns its
    // safe answer when the time has passed or when it is dismissed.
    virtual int present(const MessageBoxRequest &request) = 0;
    // Closes every box still open with its safe answer.
    virtual void dismissAll() {}
};

// A box that only staff can act on: a printer, a server address, an update, stored data. On an
// unattended kiosk it is never put to the person at the screen: the safe answer is taken, the
// text goes to the log and the item (when one is named) is reported as needing attention.
struct ForStaff
{
    QString attention;
};

void setMessagePresenter(MessagePresenter *presenter);
MessagePresenter *messagePresenter();

// Clears the screen before a box is shown: the progress link installs it to hide its waiting
// display (at once with now, else when every show has been balanced). Without one nothing
// covers a box.
void setBeforeBoxShown(std::function<void(bool now)> hook);
void BeforeBoxShown(bool now);

// Records every box and answers questions with a preset answer. Installs itself while alive.
class MessageRecorder : public MessagePresenter
{
public:
    MessageRecorder();
    ~MessageRecorder() override;
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    int present(const MessageBoxRequest &request) override;

    void setNextAnswer(int answer) { m_nextAnswer = answer; }
    const QList<MessageBoxRequest> &boxes() const { return m_boxes; }
    QString lastText() const { return m_boxes.isEmpty() ? QString() : m_boxes.last().text; }
    void clear() { m_boxes.clear(); }

private:
    QList<MessageBoxRequest> m_boxes;
    int m_nextAnswer = mrNo;
    MessagePresenter *m_previous = nullptr;
};

// Unattended: boxes close by themselves and staff boxes are reported instead of shown.
void SetUnattended(bool unattended);
bool IsUnattended();
// How long an unattended box stays: a minute at start-up, less while patients are served.
inline constexpr int kStartupBoxSeconds = 60;
inline constexpr int kPatientBoxSeconds = 20;
void SetBoxSeconds(int seconds);
int BoxSeconds();
// Closes every open box with its safe answer: the patient it was shown to has gone.
void DismissBoxes();

void ShowInfo(const QString &text);
void ShowInfo(const QString &text, const ForStaff &staff);
void ShowError(const QString &text);
void ShowError(const QString &text, const ForStaff &staff);
void ShowNotice(const QString &text);
void ShowNotice(const QString &text, const ForStaff &staff);
// A question; safeAnswer is what a box nobody answers gives (closing it counts as no).
int AskYesNo(const QString &text, int safeAnswer = mrNo);
int AskYesNo(const QString &text, int safeAnswer, const ForStaff &staff);
int AskYesNoPlain(const QString &text, int safeAnswer = mrNo);
int AskYesNoPlain(const QString &text, int safeAnswer, const ForStaff &staff);
void ShowBalloonInfo(const QString &text, QPoint screenPoint);
// The platform's plain message box (no translation, no progress hiding of its own), with the
// icon of the kind given.
void ShowPlainMessage(const QString &text,
                      const QString &caption,
                      MessageKind icon = MessageKind::Plain);
void ShowPlainMessage(const QString &text,
                      const QString &caption,
                      MessageKind icon,
                      const ForStaff &staff);

// The line under a message that closes by itself, before its seconds: the text, a line break
// and "eller vänta".
QString CountdownBaseText(const QString &message);
// The same with the seconds left: "eller vänta......9 sekunder", "......1 sekund".
QString CountdownText(const QString &baseText, int secondsLeft);

// Replaces the database layer's row-conflict message (English or Swedish) by the explanation
// for a person. `applied` tells whether a conflict text was found.
QString RewriteRowConflict(const QString &text, bool *applied = nullptr);

// The error text of a failed ad-hoc SQL query, as OpenQuery reports it.
QString QueryFailureText(const QString &sql, const QString &errorMessage);

inline const QString kRowConflictEnglish
        = QStringLiteral("Row cannot be located for updating. Some values may have been changed "
                         "since it was last read");
inline const QString kRowConflictSwedish
        = QStringLiteral("Det gick inte att hitta raden för uppdatering. Vissa värden kan ha "
                         "ändrats sedan den lästes sist");
