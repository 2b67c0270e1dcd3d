#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class VeltrixCipher;

// The message connection to the update server: texts the server relays between the suite's
// programs, each encrypted with the suite cipher (Base64) and ended by a zero byte.
//
// A program says who it is once after connecting (the server answers VXREGISTERED:<n>):
//   VXREGISTER:¤PROGRAM:<n>:PROGRAM¤¤WORKSTATION:<name>:WORKSTATION¤
// It hands a text to other programs:
//   VXMESSAGE:¤SENDTO:,16,21,:SENDTO¤¤MSGTOSEND:<text>:MSGTOSEND¤
// and hears back how many connections got it:
//   VXMESSAGERESULT:¤SENDTO:,16,21,:SENDTO¤<count>
// A program registered under a number in the list gets:
//   VXMESSAGE:¤FROM:<n>:FROM¤¤MSGTODO:<text>:MSGTODO¤
namespace VXMessage {

// Program numbers the relay knows: 0 to 24. 16 is the appointment book, 21 the kiosk, 22 the
// kiosk's administration program (nuvo-admin).
inline constexpr int kMaxProgram = 24;
inline constexpr int kAppointmentBookProgram = 16;
inline constexpr int kKioskProgram = 21;
inline constexpr int kAdministrationProgram = 22;
// A kiosk's answer to a command relayed to it (older kiosks give none): this word, then its
// status line ("workstation=KASSA1 version=4.50.0 clinic=2 ...").
inline const QString kKioskAnswer = QStringLiteral("NUVOSTATUS:");
// A frame longer than this is no message of the suite.
inline constexpr qsizetype kMaxFrameBytes = 64 * 1024;

// ",16,21," for programs 16 and 21: ascending, without repeats, a comma before, between and after.
QString RecipientList(const QList<int> &programs);
QList<int> ParseRecipientList(const QString &list);

QString RegisterText(int program, const QString &workstation);
QString SendText(const QList<int> &programs, const QString &text);
QString RelayedText(int fromProgram, const QString &text);
QString ResultText(const QString &recipientList, int delivered);

// The text between `open` and the last `close` after it; nullopt when either is missing.
std::optional<QString> Between(const QString &text, const QString &open, const QString &close);

// What a text from the server says: how many connections got a text sent (VXMESSAGERESULT),
// or a command relayed to this program (VXMESSAGE); None for anything else.
struct ServerText
{
    enum class Kind { None, Result, Command };
    Kind kind = Kind::None;
    QString recipients; // Result: the recipient list the server answers for
    int delivered = 0;  // Result: how many connections got the text
    QString command;    // Command: the text between "¤MSGTODO:" and ":MSGTODO¤"
    int from = -1;      // Command: the program that sent it (-1: not named)
};
ServerText ParseServerText(const QString &text);

// The frame on the wire for a text, and the text of a frame; the latter throws SuiteError
// for a frame the cipher does not read.
QByteArray Frame(const VeltrixCipher &cipher, const QString &text);
QString Unframe(const VeltrixCipher &cipher, const QByteArray &frame);

// Cuts what arrives into frames. Memory stays bounded: a frame that grows beyond
// kMaxFrameBytes without its zero byte marks the stream as broken.
class FrameReader
{
public:
    void append(const QByteArray &bytes);
    // The next complete frame (without its zero byte); nullopt when none is complete.
    std::optional<QByteArray> next();
    bool broken() const { return m_broken; }
    qsizetype buffered() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
    bool m_broken = false;
};

} // namespace VXMessage
