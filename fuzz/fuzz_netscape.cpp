// The Netscape bookmark page reader and its writers: any page reads without a
// fault, in one encoding for the whole page (its META charset as every
// reader of pages weighs it against the bytes, else one detection over all
// its bytes), and the page each writer makes reads back as the same tree,
// also when the 4.x page is handed on in UTF-8.
#include "BookmarkTree.h"
#include "EncodingString.h"
#include "FuzzSupport.h"
#include "NNV4Browser.h"
#include "NNV6Browser.h"
#include "NNV7Browser.h"
#include "platform/codepage.h"

using namespace vtlfuzz;

namespace {

const char kFrameFolder[] = "Vantelo 追加フォルダ";

// The whole-page decision: 1-5, unmoved by ASCII in front (which every
// reading takes alike), and a byte-order mark always means UTF-8.
void CheckWholePageDecision(const std::string& page) {
    EncodingString detect;
    const int kind = detect.CheckWholeTextEncoding(page);
    Check(kind >= 1 && kind <= 5, "the whole-page detection gives no encoding");
    if (page.compare(0, 3, "\xEF\xBB\xBF") != 0)
        Check(detect.CheckWholeTextEncoding("<DL><p>\n" + page) == kind, "ASCII in front moves the page's encoding");
    Check(detect.CheckWholeTextEncoding("\xEF\xBB\xBF" + page) == ENCODE_UTF8, "a byte-order mark is not UTF-8");
    // Under each declaration: 1-5, unmoved by ASCII in front; the declared
    // encoding wherever the bytes are valid in it alone (neither UTF-8 nor,
    // for another declaration, EUC-JP); and text read as UTF-8 against the
    // declared encoding is UTF-8 to the detection too.
    for (int declared = ENCODE_SJIS; declared <= ENCODE_JIS; ++declared) {
        const int decided = detect.CheckDeclaredTextEncoding(page, declared);
        Check(decided >= 1 && decided <= 5, "a declared page gets no encoding");
        Check(detect.CheckDeclaredTextEncoding("<DL><p>\n" + page, declared) == decided,
              "ASCII in front moves a declared page's encoding");
        if (EncodingString::ReadsCleanly(page, declared) && !EncodingString::ReadsCleanly(page, ENCODE_UTF8) &&
            (declared == ENCODE_EUC || !EncodingString::ReadsCleanly(page, ENCODE_EUC)))
            Check(decided == declared, "a page valid in its declared encoding alone is read in another");
        if (EncodingString::ReadsAsUtf8(page, declared))
            Check(detect.CheckUTF8(page) == 4, "text that is no UTF-8 reads as UTF-8");
    }
}

// The tree that the page at path gives, when it is the same as expected's
// (the frame folder that the writer adds aside).
void CheckReadsBack(NNBrowser& reader, const std::string& path, BookmarkCollection& expected, const char* what) {
    BookmarkCollection back;
    reader.Load(path, &back);
    CheckSame(DescribeTree(expected), DescribeTree(back, kFrameFolder), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes = Bytes(data, size);
    CheckWholePageDecision(bytes);
    const std::string input = WriteScratch("bookmark.htm", bytes);
    NNV4Browser v4;
    BookmarkCollection read;
    v4.Load(input, &read);

    // The page guesses its encoding from its bytes, so the first reading of a
    // foreign page may differ from its written form's; from there on, what a
    // reading gives is what the next writing keeps: the 4.x page is found to
    // be Shift_JIS by its Japanese header, whatever its titles look like.
    const std::string once = Scratch() + "once.htm";
    v4.Save(once, &read);
    BookmarkCollection first;
    v4.Load(once, &first);
    const bool levels = LevelsFollowFolders(first);
    const std::string twice = Scratch() + "twice.htm";
    v4.Save(twice, &first);
    if (levels) CheckReadsBack(v4, twice, first, "a written 4.x page reads back as another tree");

    // The same page handed on as UTF-8 (an editor saved it so) without a
    // charset: its header still tells the encoding. Only where every
    // character comes back under the same code (code page 932 holds some
    // under two).
    const std::string written = ReadScratch(twice);
    std::string utf8;
    if (levels && plat::SjisToUtf8Strict(written, &utf8) && plat::Utf8ToSjis(utf8) == written) {
        CheckReadsBack(v4, WriteScratch("utf8.htm", utf8), first, "a 4.x page in UTF-8 reads back as another tree");
    }

    // The 6.x and 7.x forms (UTF-8, declared) read back as they were written.
    NNV7Browser v7;
    BookmarkCollection utf8Read;
    v7.Load(input, &utf8Read);
    v7.Save(Scratch() + "written7.html", &utf8Read);
    BookmarkCollection utf8First;
    v7.Load(Scratch() + "written7.html", &utf8First);
    v7.Save(Scratch() + "again7.html", &utf8First);
    if (LevelsFollowFolders(utf8First))
        CheckReadsBack(v7, Scratch() + "again7.html", utf8First, "a written 7.x page reads back as another tree");
    return 0;
}
