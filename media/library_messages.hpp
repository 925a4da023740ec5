// The program's own one-line messages, apart from what the libraries print.
#pragma once

#include <cstdio>

namespace plix {

// Where the program's own lines go: standard error, kept aside once
// HideLibraryMessages() has run.
FILE* OwnMessages();

// From now on what the libraries print on standard error (FFmpeg's and
// libpng's warnings, a decoder's complaints about every broken frame, the
// toolkit's notes) goes nowhere, and OpenCV logs nothing; every problem is
// told once, in the program's own words, through OwnMessages(). A sanitizer
// build leaves standard error alone: its reports must never vanish.
void HideLibraryMessages();

}  // namespace plix
