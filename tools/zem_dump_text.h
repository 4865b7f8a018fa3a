// zem_dump's own texts (the check, the map, the comparison, messages and the
// help) in the terminal's character set: the one the locale names once
// setlocale(LC_ALL, "") has read the environment. UTF-8 under a UTF-8 locale
// and under the plain C/POSIX locale of scripts and CI, EUC-JP under
// ja_JP.EUC-JP, Shift-JIS under a Shift-JIS locale. The listing is not text
// of zem_dump's own: it stays the export's bytes.
#pragma once

#include "base/types.h"

#include <cstdint>
#include <string>
#include <string_view>

// Reads the locale from the environment and chooses the conversion; called
// once, first thing.
void InitTerminalText();
// UTF-8 text (the message table's, or the help) in the terminal's set. A
// character the set lacks becomes '?'.
std::string TerminalText(std::string_view utf8);
// Shift-JIS text (a fault's description, a file error) the same way.
std::string TerminalTextFromSjis(std::string_view sjis);
// Text typed on the terminal, as UTF-8; false when it is not valid text of
// the terminal's set.
bool Utf8FromTerminal(std::string_view typed, std::string* pUtf8);
// Whether the terminal's set is Shift-JIS, so that typed text is already in
// the lines' encoding.
bool TerminalIsSjis();
// The name of the terminal's set, as messages give it ("UTF-8" under C or
// POSIX too).
std::string TerminalCharsetName();

// An address as the listing writes it: at least eight upper-case hex digits.
std::string Hex8(std::uint64_t value);
// A line on standard error in the terminal's set: utf8 and a line end.
void PrintError(std::string_view utf8);
// The same for a Shift-JIS text.
void PrintErrorSjis(std::string_view sjis);
