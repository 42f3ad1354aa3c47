// The Opera 6 hot list reader and writer: any file reads without a fault, and
// the file the writer makes reads back as the same tree.
#include "BookmarkTree.h"
#include "FuzzSupport.h"
#include "Opera6Browser.h"

using namespace vtlfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string input = WriteScratch("opera6.adr", Bytes(data, size));
    Opera6Browser opera;
    BookmarkCollection read;
    opera.Load(input, &read);

    // A foreign file's bytes may change in the conversions of the first
    // reading; from there on, what a reading gives the next writing keeps.
    const std::string once = Scratch() + "once.adr";
    opera.Save(once, &read);
    BookmarkCollection first;
    opera.Load(once, &first);
    const std::string twice = Scratch() + "twice.adr";
    opera.Save(twice, &first);
    BookmarkCollection second;
    opera.Load(twice, &second);
    if (LevelsFollowFolders(first))
        CheckSame(DescribeTree(first), DescribeTree(second), "a written hot list reads back as another tree");
    return 0;
}
