#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

// What a stranger could try one after the other at the keypad: the four-digit codes of
// preliminary bookings and personal numbers. Each kind is held back on its own, so a patient with
// the other kind of entry is served.
enum class EntryKind { Code, PersonalNumber };

// Slows down someone trying codes or personal numbers one after the other. Misses of a kind
// (entries that matched nothing) count until a quiet period passes without a miss or a hold.
// The `misses`-th holds the kind back for `waitSeconds`; every miss after that holds it back
// again, twice as long as the time before, up to `maxWaitSeconds`. A prober who keeps on gets
// one try per longest wait; one who waits out the quiet period gets `misses` tries per period.
class EntryThrottle
{
public:
    struct Limits
    {
        int misses = 5;
        int waitSeconds = 30;
        int maxWaitSeconds = 5 * 60;
        int quietSeconds = 30 * 60;
    };

    // A hold that a miss starts.
    struct Hold
    {
        EntryKind kind = EntryKind::Code;
        int misses = 0;      // of the kind since the last quiet period, this one included
        QDateTime firstMiss; // the first of them
        int seconds = 0;     // how long entries of the kind are held back
        QDateTime until;
    };

    // Stored settings of -1 (missing) or below 1 keep the defaults; a longest wait below the
    // first wait is the first wait.
    static Limits
    LimitsFromSettings(int misses, int waitSeconds, int maxWaitSeconds, int quietSeconds);

    void setLimits(const Limits &limits) { m_limits = limits; }
    const Limits &limits() const { return m_limits; }

    // Whether entries of the kind are held back at `now`.
    bool waiting(EntryKind kind, const QDateTime &now) const;
    // Seconds of the kind's hold left at `now` (0 when not held back).
    int secondsLeft(EntryKind kind, const QDateTime &now) const;
    // An entry of the kind that matched nothing; the hold it starts, if it starts one.
    std::optional<Hold> recordMiss(EntryKind kind, const QDateTime &now);

private:
    struct Spell
    {
        int misses = 0;
        int holds = 0;
        QDateTime firstMiss;
        QDateTime lastMiss;
        QDateTime waitUntil;
    };

    Spell &spell(EntryKind kind) { return m_spells[size_t(kind)]; }
    const Spell &spell(EntryKind kind) const { return m_spells[size_t(kind)]; }
    int holdSeconds(int hold) const;

    Limits m_limits;
    std::array<Spell, 2> m_spells;
};

// The kiosk's side of the throttle: the limits from the clinic's screen settings, and when a
// hold starts, a text to the staff on the peer network, an attention item in STATUS? and a log
// line, each with the count; the attention item ends with the hold. The kiosk's clock decides.
class ProbingGuard
{
public:
    struct Callbacks
    {
        // A screen setting of the current clinic ("PROBEWAIT" ...; -1 when missing).
        std::function<int(const QString &key)> readSetting;
        // Sends a text to the staff's workstations (the kiosk's SendWinSocketText).
        std::function<void(const QString &text)> tellStaff;
        // The kiosk's name in the staff's text.
        std::function<QString()> workstationName;
    };

    explicit ProbingGuard(Callbacks callbacks);
    ~ProbingGuard();

    // Whether entries of the kind are held back now.
    bool heldBack(EntryKind kind);
    // An entry of the kind that matched nothing.
    void recordMiss(EntryKind kind);
    // Ends the attention items of holds that are over.
    void settleEndedHolds();

    // What the patient reads when an entry of the kind is held back.
    static QString HoldMessage(EntryKind kind);
    // What the staff read when a hold starts.
    static QString StaffText(const EntryThrottle::Hold &hold, const QString &workstation);
    // The attention item standing while the kind is held back.
    static QString AttentionItem(EntryKind kind);

private:
    void holdStarted(const EntryThrottle::Hold &hold);
    void armEndTimer();

    Callbacks m_callbacks;
    EntryThrottle m_throttle;
    std::unique_ptr<QTimer> m_endTimer;
};
