// The content codings of a reply's body, undone as the body arrives, so that
// a page is taken only when every compressed stream in it ended whole:
// libcurl's own decoders say nothing when a stream simply stops, and give up
// on bytes after a whole stream that browsers ignore.
//
// Codings: "gzip" and "x-gzip" (every member, one after the other),
// "deflate" (zlib-wrapped, or bare as some servers send it), "br", "zstd"
// (every frame); "identity" is none. They are undone last-listed first, each
// stream fed to the next as it comes out. Bytes after a whole stream that
// begin no new gzip member or zstd frame are ignored and told in Note().
//
// Not thread-safe; one decoder per body.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// The request line that asks for every coding the decoder takes (the
// same one libcurl sent when it decoded).
extern const char kAcceptEncodingLine[];

// The values of every "Content-Encoding" line of a head (status line and
// header lines, CR LF or LF), in order, joined by ", "; "" when none.
std::string ContentEncodingOf(const std::string& head);

class ContentDecoder {
public:
    // Servers stack one coding, rarely two; every coding holds a decoder and
    // its window (brotli's up to 16 MB), so a body listing more than this
    // many is refused before anything is decoded.
    static constexpr std::size_t kMaxCodings = 8;
    // The largest window a zstd frame may ask for: 8 MB, the most the
    // coding allows a server on the web. A frame asking for more is refused
    // at its header, before its window is made.
    static constexpr int kZstdWindowLogMax = 23;

    enum class Result {
        kGoOn,    // all was taken; more may come
        kFull,    // a stream put out the limit's worth: the rest is not wanted
        kFailed,  // Error() says why; nothing more is taken
    };

    // contentEncoding: a "Content-Encoding" value (ContentEncodingOf).
    // limit: the most bytes the body may decode to; no coding of a stack
    // puts out more, so a stack of small bombs is cut at once too.
    ContentDecoder(const std::string& contentEncoding, std::size_t limit);
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder&) = delete;
    ContentDecoder& operator=(const ContentDecoder&) = delete;

    // True when the value lists nothing to undo (no coding, or identity
    // only): the body is taken as it comes.
    bool None() const { return stages_.empty() && error_.empty(); }

    // Decodes the next bytes of the body and appends what they decode to
    // out, which holds the body decoded so far (its size counts against
    // the limit).
    Result Write(const char* data, std::size_t size, std::string* out);
    // The body ended: kFailed when a stream stopped before its end.
    Result Finish();

    // Why the decoding failed: one English line naming the coding.
    const std::string& Error() const { return error_; }
    // Bytes that were ignored after a whole stream, with the coding; ""
    // when none.
    const std::string& Note() const { return note_; }

    class Stage;
    class Sink;

private:
    std::vector<std::unique_ptr<Stage>> stages_;  // the first decodes the body
    std::unique_ptr<Sink> output_;
    std::string error_;
    std::string note_;
    bool failed_ = false;
};

}  // namespace plat
