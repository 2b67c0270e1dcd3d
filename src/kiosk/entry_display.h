#pragma once

#include <QPlainTextEdit>

// The entry display: what the patient keys, at most twelve digits. The keypad appends
// one digit at a time; a keyboard, a paste, a drop or an input method put in only the digits of
// what they bring, and only as many as still fit, so that no way in makes the entry longer or
// gives it anything but digits.
class EntryDisplay : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit EntryDisplay(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // The digits of `offered` that fit, in place of the selection.
    void insertDigits(const QString &offered);
    // How many more characters the entry takes, the selection given up.
    qsizetype room() const;
};
