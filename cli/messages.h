// Messages on standard error: "crazel: SUBJECT: text", below any progress bar.
#pragma once

#include <string>

// "crazel: SUBJECT: text" on standard error, below any progress bar.
void ReportError(const std::string& subject, const std::string& text);
void ReportNote(const std::string& text);
// Gives closed standard streams /dev/null; false when standard output was
// closed.
bool KeepStandardStreams();
// With -q, notes from the libraries are not shown.
void SetQuietMessages(bool quiet);
void ReportLibraryNote(const std::string& text);
// `text` with every byte outside printable ASCII as \xHH (and \\, \"), so
// that a message never carries control bytes to the terminal.
std::string PrintableText(const std::string& text);
// A system error as the messages say it: "no space left on the device".
std::string SystemErrorText(int error);
// ReportError for a usage error found late (exit status 2), with the pointer to --help.
void ReportUsageError(const std::string& subject, const std::string& text);
