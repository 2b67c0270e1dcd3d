#pragma once

#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <functional>

// Runs a measurement several times and reports the median, so one slow run does not decide.
// beforeEach runs outside the timing.
inline double medianMilliseconds(int runs,
                                 const std::function<void()> &body,
                                 const std::function<void()> &beforeEach = {})
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        if (beforeEach)
            beforeEach();
        QElapsedTimer timer;
        timer.start();
        body();
        times << timer.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Median time per call of each contender, measured in turns (ours, then each baseline, seven
// times over) so that a busy machine weighs on all of them alike.
inline QList<double> inTurns(int calls, const QList<std::function<void()>> &contenders)
{
    QList<QList<double>> times(contenders.size());
    for (int turn = 0; turn < 7; ++turn) {
        for (qsizetype c = 0; c < contenders.size(); ++c) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < calls; ++i)
                contenders[c]();
            times[c].append(timer.nsecsElapsed() / 1e6 / calls);
        }
    }
    QList<double> medians;
    for (QList<double> &list : times) {
        std::sort(list.begin(), list.end());
        medians.append(list.at(list.size() / 2));
    }
    return medians;
}

// The value below which the given share (0.5 for the median, 0.99) of the samples lie.
inline double percentile(QList<double> samples, double share)
{
    if (samples.isEmpty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const qsizetype index = qMin(samples.size() - 1, qsizetype(share * samples.size()));
    return samples.at(index);
}

// Whether the ratio meets a goal written "<= 1.1x", "< 2x", "at most 2x" (an upper bound) or
// ">= 0.8x", "> 1x", "at least 0.8x" (a lower one). A goal without a bound ("-", "none (a
// figure)") marks a figure and is not judged.
inline const char *goalVerdict(double ratio, const char *goal)
{
    struct Form
    {
        const char *format;
        bool upper;
        bool inclusive;
    };
    static constexpr Form forms[] = {
            {"<= %lfx", true, true},
            {"at most %lfx", true, true},
            {"< %lfx", true, false},
            {">= %lfx", false, true},
            {"at least %lfx", false, true},
            {"> %lfx", false, false},
    };
    for (const Form &form : forms) {
        double limit = 0;
        if (std::sscanf(goal, form.format, &limit) != 1)
            continue;
        const bool met = form.upper ? (form.inclusive ? ratio <= limit : ratio < limit)
                                    : (form.inclusive ? ratio >= limit : ratio > limit);
        return met ? "  met" : "  NOT MET";
    }
    return "";
}

// One line of a benchmark's result; bench/run gathers the lines that carry a goal.
inline void
printRatio(const char *what, double ours, double baseline, const char *unit, const char *goal)
{
    const double ratio = ours / baseline;
    std::printf("%-44s ours %10.3f %s   baseline %10.3f %s   ratio %.2fx   (goal: %s)%s\n",
                what,
                ours,
                unit,
                baseline,
                unit,
                ratio,
                goal,
                goalVerdict(ratio, goal));
    std::fflush(stdout);
}
