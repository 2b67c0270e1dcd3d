#pragma once

#include <QString>

// A program file proves that it runs before the update client puts it in place or hands over to
// it: started with "--self-test" it loads its libraries, reads its own version and name markers,
// prints "<name> <version>" on one line and ends with exit code 0, without a window.
namespace ProgramSelfTest {

inline constexpr char kArgument[] = "--self-test";
// How long a self-test may take before it counts as failed (a program that hangs or, being older,
// opens its window instead).
inline constexpr int kTimeoutMs = 10000;

// Whether the program was started for its self-test (the first argument).
bool Requested(int argc, char *argv[]);
// The program's side: prints its line and returns the exit code. Needs the application object.
int Run();

struct Result
{
    bool passed = false;
    QString program; // as the file printed it
    QString version;
    QString failure; // why it failed, for the log
};

// The update client's side: runs the file with "--self-test" and waits at most timeoutMs,
// running the event loop meanwhile. Passed when it ends with 0 and names the version (and the
// program) its markers carry.
Result Check(const QString &path, int timeoutMs = kTimeoutMs);

} // namespace ProgramSelfTest
