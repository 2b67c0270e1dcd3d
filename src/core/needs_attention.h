#pragma once

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

// What the kiosk could not settle alone and staff must: a short item name and its reason. An
// item is logged once when it starts and once when it ends, and the items standing are listed
// in the answer to "STATUS?" (attention=...). Nobody at the screen is asked to settle them.
class NeedsAttention
{
public:
    static NeedsAttention &instance();

    // Starts an item, or renews its reason; only the start is logged.
    void raise(const QString &item, const QString &reason);
    // Ends an item; logged when it was standing.
    void clear(const QString &item);
    bool isRaised(const QString &item) const;
    QString reason(const QString &item) const;
    // The items standing, by name.
    QStringList items() const;
    // Ends every item without a word (a test's fresh start).
    void reset();

private:
    mutable QMutex m_mutex;
    QMap<QString, QString> m_items;
};

inline void RaiseAttention(const QString &item, const QString &reason)
{
    NeedsAttention::instance().raise(item, reason);
}

inline void ClearAttention(const QString &item)
{
    NeedsAttention::instance().clear(item);
}

// The items the kiosk reports. A name says what staff must look at, not where in the code.
namespace Attention {
inline const QString kPrinterMissing
        = QStringLiteral("printer-missing"); // no time-card printer answers
inline const QString kPrinterSetupStale
        = QStringLiteral("printer-setup-stale"); // stored set-up names a removed printer
inline const QString kPrinterSetupMissing = QStringLiteral("printer-setup-missing");
inline const QString kCardTemplateMissing = QStringLiteral("card-template-missing");
inline const QString kUpdateServerUnreachable = QStringLiteral("update-server-unreachable");
inline const QString kUpdateServerUnset = QStringLiteral("update-server-unset");
inline const QString kUpdateRefused = QStringLiteral("update-refused");
inline const QString kUpdateFailed = QStringLiteral("update-failed");
// a new version failed its self-test or its trial and the previous one runs
inline const QString kUpdateRolledBack = QStringLiteral("update-rolled-back");
inline const QString kProgressProgramMissing = QStringLiteral("progress-program-missing");
inline const QString kLogoUnreadable = QStringLiteral("logo-unreadable");
inline const QString kAdminPortClosed = QStringLiteral("admin-port-closed");
inline const QString kRelayDown = QStringLiteral("relay-down");
inline const QString kPeerServerDown = QStringLiteral("peer-server-down");
inline const QString kDatabaseUnreachable = QStringLiteral("database-unreachable");
// the database server took a statement and gave no answer within the kiosk's deadline
inline const QString kDatabaseNotAnswering = QStringLiteral("database-not-answering");
inline const QString kSettingsUnreadable = QStringLiteral("settings-unreadable");
inline const QString kClinicListUnreadable = QStringLiteral("clinic-list-unreadable");
inline const QString kLanguageFile = QStringLiteral("language-file");
inline const QString kScreenTextsUnreadable = QStringLiteral("screen-texts-unreadable");
// Entries of a kind held back after many that matched nothing: someone may be trying them.
inline const QString kProbingCodes = QStringLiteral("probing-codes");
inline const QString kProbingPersonalNumbers = QStringLiteral("probing-personal-numbers");
inline const QString kClinicNumberInvalid
        = QStringLiteral("clinic-number-invalid"); // CurrentKlinik holds no clinic number
// The synthesizer or its voice is missing: patients who need speech get none.
inline const QString kSpeechUnavailable = QStringLiteral("speech-unavailable");
// No sound device: neither speech nor the warning tone is heard.
inline const QString kAudioDeviceMissing = QStringLiteral("audio-device-missing");
// Arrivals taken while the database was away could not be written: their booking rows were
// changed meanwhile, or the journal or the day's snapshot cannot be kept on the disk.
inline const QString kOfflineArrivalConflict = QStringLiteral("offline-arrival-conflict");
inline const QString kOfflineJournal = QStringLiteral("offline-journal");
} // namespace Attention
