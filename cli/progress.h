// Progress on a terminal: one bar for the file, fed by the reading, the
// effect and the writing.
#pragma once

#include <string>

void BeginProgress(const std::string& label, bool show);
// Redraws the bar (throttled); `fraction` 0..1 of the named phase. The
// phases "reading", "cracking" and "writing" are parts of one figure for
// the file; any other phase is shown as it is.
void ShowProgress(const char* phase, double fraction);
// Clears the bar line, so that messages start on a clean line.
void EndProgress();
// The host progress function of an effect run: feeds the bar and answers
// non-zero once a cancel was asked for.
int EffectProgress(int value, int total, int flag);
// Shared by parts of one command (the pages of a file): the effect's
// reports map into [first, first + share) of the bar.
void SetEffectProgressShare(double first, double share);
// The effect run (or its share) is complete: its last report comes before
// the last line.
void FinishEffectProgress();
