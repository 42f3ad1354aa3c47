// The border between the programs' Shift_JIS strings and colour values and
// Qt's UTF-16 strings and colours. Every text that enters or leaves a widget
// goes through these, so no other file of the layer converts on its own.
#pragma once

#include <QColor>
#include <QString>
#include <string>

#include "platform/types.h"

namespace plat {
namespace gui {

// Lenient both ways: a byte or character that has no counterpart becomes "?".
QString ToQ(const std::string& sjis);
std::string FromQ(const QString& text);
// Strict: false when the text holds a character Shift_JIS cannot represent.
bool FromQStrict(const QString& text, std::string* sjis);
// The number of bytes the text takes in Shift_JIS (edit limits count bytes).
std::size_t SjisLength(const QString& text);

// A colour value has red in the lowest byte: 0xFFFF00 is cyan. The top byte
// is ignored.
QColor ToQColor(COLORREF color);
COLORREF FromQColor(const QColor& color);

}  // namespace gui
}  // namespace plat
