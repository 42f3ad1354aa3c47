#include "platform/gui/qt_text.h"

#include "platform/codepage.h"

namespace plat {
namespace gui {

namespace {
const std::size_t kKeptTexts = 8;
const std::size_t kKeptTextBytes = 128;
}  // namespace

QString ToQ(const std::string& sjis) {
    // Code page 932 keeps the 7-bit bytes as they are (0x5C and 0x7E too), so
    // ASCII texts such as URLs need no converter.
    bool ascii = true;
    for (const char c : sjis) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return QString::fromLatin1(sjis.data(), static_cast<qsizetype>(sjis.size()));
    // The same few texts come back again and again (a dialog's captions and
    // states): the last ones converted are kept, per thread.
    struct Kept {
        std::string sjis;
        QString text;
    };
    thread_local Kept kept[kKeptTexts];
    thread_local std::size_t next = 0;
    for (const Kept& k : kept) {
        if (!k.text.isNull() && k.sjis == sjis) return k.text;
    }
    const std::u16string wide = SjisToUtf16(sjis);
    QString text = QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
    if (sjis.size() <= kKeptTextBytes) {
        kept[next].sjis = sjis;
        kept[next].text = text;
        next = (next + 1) % kKeptTexts;
    }
    return text;
}

std::string FromQ(const QString& text) {
    return Utf16ToSjis(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                                      static_cast<std::size_t>(text.size())));
}

bool FromQStrict(const QString& text, std::string* sjis) {
    return Utf8ToSjisStrict(text.toUtf8().toStdString(), sjis);
}

std::size_t SjisLength(const QString& text) { return FromQ(text).size(); }

QColor ToQColor(COLORREF color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

COLORREF FromQColor(const QColor& color) {
    return RGB(static_cast<unsigned>(color.red()), static_cast<unsigned>(color.green()),
               static_cast<unsigned>(color.blue()));
}

}  // namespace gui
}  // namespace plat
