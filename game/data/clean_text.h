// clean_text.h - text that one caller typed (or a BBS or a data file handed
// us) made safe to show on other callers' terminals and in the bulletins the
// BBS shows: aliases, BBS user names, message lines.
//
// Every control character (codes 0 to 31 and 127) is dropped, so no stored
// text can carry an escape sequence, a clear screen, a bell or a line break
// onto someone else's screen. Codes 128 to 255 are code page 437 letters and
// glyphs and stay.
#pragma once

#include <string>
#include <string_view>

// The text without its control characters.
std::string clean_text(std::string_view text);
// clean_text for one caller's screen: without UTF-8 on the line the byte
// 0x9B goes out as it is, and VT-family terminals take it for an 8-bit CSI
// (the start of an escape sequence), so it is dropped too.
std::string clean_text_for(std::string_view text, bool utf8);
// True when the text has no control character.
bool is_clean_text(std::string_view text);
// clean_text, then the blanks at both ends removed: a name that is only
// blanks (or only control characters) comes back empty.
std::string clean_name(std::string_view text);
