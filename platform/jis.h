// The C runtime's code-page-932 arithmetic between JIS X 0208 and Shift_JIS
// codes, and its half-width to full-width katakana table.
#pragma once

namespace plat {

// A JIS X 0208 code (row byte 0x21-0x7E high, cell byte 0x21-0x7E low) to its
// Shift_JIS code (lead byte high); 0 for a code outside that range.
unsigned JisToSjis(unsigned jis);
// The inverse: a Shift_JIS double-byte code to its JIS X 0208 code; 0 when the
// code is not a double-byte character or falls outside 0x2121-0x7E7E.
unsigned SjisToJis(unsigned sjis);
// A half-width katakana byte (0xA1-0xDF) to its full-width Shift_JIS code,
// one to one: the sound marks 0xDE and 0xDF become the separate full-width
// marks, never combined with the character before. 0 for any other byte.
unsigned HankakuToZenkaku(unsigned c);

}  // namespace plat
