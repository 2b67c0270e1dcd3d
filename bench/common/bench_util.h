#pragma once

#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <functional>

// Runs a measurement several times and reports the median, so one slow run does not decide.
inline double medianMilliseconds(int runs, const std::function<void()> &body)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        body();
        times << timer.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

inline void printRatio(const char *what, double ours, double baseline, const char *unit, const char *goal)
{
    std::printf("%-44s ours %10.3f %s   baseline %10.3f %s   ratio %.2fx   (goal: %s)\n", what, ours, unit,
                baseline, unit, ours / baseline, goal);
}
