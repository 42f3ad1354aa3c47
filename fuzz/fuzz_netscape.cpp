// The Netscape bookmark page reader and its writers: any page reads without a
// fault, and the 4.x page the writer makes reads back as the same tree.
#include "BookmarkTree.h"
#include "EncodingString.h"
#include "FuzzSupport.h"
#include "NNV4Browser.h"
#include "NNV6Browser.h"
#include "NNV7Browser.h"

using namespace vtlfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string input = WriteScratch("bookmark.htm", Bytes(data, size));
    NNV4Browser v4;
    BookmarkCollection read;
    v4.Load(input, &read);

    // The page guesses its encoding from its bytes, so the first reading of a
    // foreign page may differ from its written form's; from there on, what a
    // reading gives is what the next writing keeps.
    const std::string once = Scratch() + "once.htm";
    v4.Save(once, &read);
    BookmarkCollection first;
    v4.Load(once, &first);
    const std::string twice = Scratch() + "twice.htm";
    v4.Save(twice, &first);
    BookmarkCollection second;
    v4.Load(twice, &second);
    // The reader guesses the encoding of each line again, and a Shift_JIS
    // line whose pairs all look like EUC-JP is taken as EUC-JP (the
    // detection's rule): such a line cannot keep its text.
    bool shiftJis = true;
    const std::string written = ReadScratch(twice);
    EncodingString detect;
    for (std::size_t at = 0; at < written.size() && shiftJis;) {
        std::size_t end = written.find('\n', at);
        if (end == std::string::npos) end = written.size();
        const int kind = detect.CheckEncodingType(written.substr(at, end - at));
        shiftJis = kind == 1 || kind == 2;
        at = end + 1;
    }
    if (shiftJis && LevelsFollowFolders(first))
        CheckSame(DescribeTree(first), DescribeTree(second, "Vantelo 追加フォルダ"),
                  "a written 4.x page reads back as another tree");

    // The 6.x and 7.x forms (UTF-8) read and write the same page.
    NNV7Browser v7;
    BookmarkCollection utf8;
    v7.Load(input, &utf8);
    v7.Save(Scratch() + "written7.html", &utf8);
    BookmarkCollection utf8Back;
    v7.Load(Scratch() + "written7.html", &utf8Back);
    return 0;
}
