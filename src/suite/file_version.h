#pragma once

#include <QString>

// A program's version: the text "VXVERSION=" followed by the version, embedded once in every
// program binary of the suite and found by scanning the file. A file without it gives its
// modification time packed as a DOS date-time (in decimal), or an empty text when it cannot
// be read.
QString FileVersionText(const QString &path);

// The digit characters of a version text read as one decimal number ("4.50.0" gives 4500).
int VersionNumber(const QString &versionText);

// Embeds the version mark in a program: place once at namespace level in its main file.
#if defined(__GNUC__)
#define NUVO_KEEP_SYMBOL __attribute__((used))
#else
#define NUVO_KEEP_SYMBOL
#endif
#define NUVO_EMBED_VERSION_MARK() \
    [[maybe_unused]] NUVO_KEEP_SYMBOL static const char nuvoVersionMark[] \
            = "VXVERSION=" NUVO_VERSION_TEXT
