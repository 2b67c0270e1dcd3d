#pragma once

#include "richtext/print_margins.h"

#include <QString>

class QPrinter;
class QTextDocument;

// Prints the whole document as one job titled jobTitle on the printer as it is set up, with
// the given margins and no header or footer, starting a new page where the text runs past
// the bottom margin (and where a paragraph asks for a new page). Margins the printer cannot
// print as small as asked are widened to the printer's own minimum. Throws SuiteError when
// the job cannot be printed.
void printRichText(const QTextDocument &document,
                   QPrinter &printer,
                   const QString &jobTitle,
                   const PrintMargins &margins);
