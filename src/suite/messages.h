#pragma once

#include <QList>
#include <QPoint>
#include <QString>

// The suite's message boxes. Every box of the kiosk goes through here: the progress display is
// hidden first, the row-conflict error is explained in Swedish, and a presenter shows the box.
// The application installs the widget presenter; tests install a MessageRecorder.

enum class MessageKind { Information, Error, Warning, Confirmation, Balloon, Plain };

// Dialog results as the callers compare them (Yes is 6, anything else is no).
enum DialogResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

struct MessageBoxRequest
{
    MessageKind kind = MessageKind::Information;
    QString caption;
    QString text;
    QPoint point; // balloon hints only
};

class MessagePresenter
{
public:
    virtual ~MessagePresenter() = default;
    // Shows the box modally and returns the dialog result.
    virtual int present(const MessageBoxRequest &request) = 0;
};

void setMessagePresenter(MessagePresenter *presenter);
MessagePresenter *messagePresenter();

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

void ShowInfo(const QString &text);
void ShowError(const QString &text);
void ShowNotice(const QString &text);
int AskYesNo(const QString &text);
int AskYesNoPlain(const QString &text);
void ShowBalloonInfo(const QString &text, QPoint screenPoint);
// The platform's plain message box (no translation, no progress hiding of its own), with the
// icon of the kind given.
void ShowPlainMessage(const QString &text, const QString &caption, MessageKind icon = MessageKind::Plain);

// Replaces the database layer's row-conflict message (English or Swedish) by the explanation
// for a person. `applied` tells whether a conflict text was found.
QString RewriteRowConflict(const QString &text, bool *applied = nullptr);

// The error text of a failed ad-hoc SQL query, as OpenQuery reports it.
QString QueryFailureText(const QString &sql, const QString &errorMessage);

inline const QString kRowConflictEnglish = QStringLiteral(
        "Row cannot be located for updating. Some values may have been changed since it was last read");
inline const QString kRowConflictSwedish = QStringLiteral(
        "Det gick inte att hitta raden för uppdatering. Vissa värden kan ha ändrats sedan den lästes sist");
