// Static text work for collected pages: reducing HTML to the text and title
// that the database keeps, finding frames, and making frame and redirect
// addresses absolute. The page writers add their own static members here.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

class WebPager {
public:
    // Removes blanks, tabs, CR and LF (";" stays) in place.
    static void RemoveSPnCRLF(std::string& text);
    // Reduces a Shift_JIS page to its text (always replaced) and title
    // (replaced only when the page has one), appending the absolute addresses
    // of its frames to frames; url is the page's own address.
    static void RemoveTag(std::string& text, std::string& title, std::vector<std::string>& frames,
                          const std::string& html, const std::string& url);
    // Takes the double-quoted SRC of one frame tag (dropped bytes already
    // removed); TRUE when an address was appended to frames.
    static BOOL ParseFrameset(const std::string& tag, const std::string& url, std::vector<std::string>& frames);
    // The absolute http or https address of address on the page url, or "".
    static std::string MakeURLOfFrame(const std::string& url, const std::string& address);
};
