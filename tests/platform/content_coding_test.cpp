/*
 * Tests ContentDecoder, which undoes an HTTP body's content codings as the body arrives in pieces.
 * Decode feeds a body through Write in slices, stops at the first result other than kGoOn, calls
 * Finish only if every write went on, and collects Error and Note, so each test can check how
 * writing ended and how finishing ended. Compressed produces the bodies in each coding, and
 * HeaderName maps the raw-deflate variant to the name the decoder is given. The tests cover
 * arbitrary splits, truncation, trailing bytes, stacked codings, the output limit, zstd window
 * limits and reading Content-Encoding from a response head.
 */
#include "platform/content_coding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Compression.h"

namespace {

using plat::ContentDecoder;
using Result = ContentDecoder::Result;
using vtltest::Compressed;

// Output limit of 1 MiB, used by every decoder unless a test passes its own.
const std::size_t kLimit = 1u << 20;

struct Outcome {
    Result written = Result::kGoOn;  // the last write's
    // Stays kGoOn when Finish is never called because a write already stopped.
    Result finished = Result::kGoOn;
    std::string body;
    std::string error;
    std::string note;
};

// The body fed in pieces of at most piece bytes, then finished.
Outcome Decode(const std::string& coding, const std::string& body, std::size_t piece,
               std::size_t limit = kLimit) {
    ContentDecoder decoder(coding, limit);
    Outcome o;
    // Every slice is piece bytes except the last, which takes what remains; for example, 7 bytes
    // in pieces of 3 are written as 3, 3 and 1.
    for (std::size_t at = 0; at < body.size() && o.written == Result::kGoOn; at += piece)
        o.written = decoder.Write(body.data() + at, std::min(piece, body.size() - at), &o.body);
    if (o.written == Result::kGoOn) o.finished = decoder.Finish();
    o.error = decoder.Error();
    o.note = decoder.Note();
    return o;
}

// Roughly 300 numbered lines, long enough that a compressed body spans many one-byte pieces.
std::string Text() {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " of the page\n";
    return text;
}

const char* const kCodings[] = {"gzip", "deflate", "deflate-raw", "br", "zstd"};

// The decoder is told deflate for raw deflate too, so under that name it must accept both the
// wrapped and the raw form.
std::string HeaderName(const std::string& coding) { return coding == "deflate-raw" ? "deflate" : coding; }

// Every stream decodes whole however the body is split.
TEST(ContentDecoder, WholeStreamsInAnyPieces) {
    const std::string text = Text();
    for (const std::string coding : kCodings) {
        const std::string body = Compressed(coding, text);
        // Pieces of 1, 2, 3 and 5 bytes cut through headers and blocks at many points; body.size()
        // writes the body at once.
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, body.size()}) {
            SCOPED_TRACE(coding + " in pieces of " + std::to_string(piece));
            const Outcome o = Decode(HeaderName(coding), body, piece);
            EXPECT_EQ(o.written, Result::kGoOn) << o.error;
            EXPECT_EQ(o.finished, Result::kGoOn) << o.error;
            EXPECT_EQ(o.body, text);
            EXPECT_EQ(o.note, "");
        }
    }
}

// Every cut of a stream, from its first byte to its last but one, is found at
// the end of the body and names the coding; an empty body is empty.
TEST(ContentDecoder, EveryCutIsFound) {
    const std::string text = "<html><title>T</title>a short page</html>";
    for (const std::string coding : kCodings) {
        const std::string body = Compressed(coding, text);
        for (std::size_t piece : {std::size_t{1}, body.size()}) {
            // Lengths run from 1 to size - 1, so every proper prefix is tried; no write fails, and
            // only Finish reports the cut.
            for (std::size_t length = 1; length < body.size(); ++length) {
                SCOPED_TRACE(coding + " cut to " + std::to_string(length) + " in pieces of " + std::to_string(piece));
                const Outcome o = Decode(HeaderName(coding), body.substr(0, length), piece);
                EXPECT_EQ(o.written, Result::kGoOn) << o.error;
                EXPECT_EQ(o.finished, Result::kFailed);
                EXPECT_EQ(o.error, "The " + HeaderName(coding) + " stream of the body ended before its end");
            }
        }
        // An empty body finishes without error, unlike a one-byte cut.
        const Outcome empty = Decode(HeaderName(coding), "", 1);
        EXPECT_EQ(empty.finished, Result::kGoOn);
        EXPECT_EQ(empty.body, "");
    }
}

// Bytes after a whole stream are ignored and told; a gzip member or zstd
// frame after one is decoded, and one that is then cut is cut.
TEST(ContentDecoder, WhatFollowsAWholeStream) {
    const std::string a = "first part ";
    const std::string b = "second part";
    struct Case {
        std::string name;
        std::string coding;
        std::string body;
        Result finished;
        std::string decoded;
        std::string note;
    };
    std::vector<Case> cases;
    for (const std::string coding : kCodings) {
        const std::string whole = Compressed(coding, a);
        const std::string name = HeaderName(coding);
        // Trailing NULs, line ends and text are all counted in the note rather than failing the
        // body.
        for (const std::string& after : {std::string(16, '\0'), std::string("\r\n"), std::string("x"),
                                         std::string("garbage after the stream")}) {
            cases.push_back({coding + " then " + std::to_string(after.size()) + " bytes", name, whole + after,
                             Result::kGoOn, a,
                             std::to_string(after.size()) + " bytes after the end of the " + name +
                                 " stream were ignored"});
        }
    }
    cases.push_back({"two gzip members", "gzip", Compressed("gzip", a) + Compressed("gzip", b), Result::kGoOn, a + b,
                     ""});
    cases.push_back({"two gzip members, then a NUL", "gzip",
                     Compressed("gzip", a) + Compressed("gzip", b) + std::string(1, '\0'), Result::kGoOn, a + b,
                     "1 bytes after the end of the gzip stream were ignored"});
    // One byte of a second gzip member is counted as trailing bytes; two bytes are taken as the
    // start of a member, so Finish then fails while the first member's text is kept.
    cases.push_back({"two gzip members, the second cut", "gzip",
                     Compressed("gzip", a) + Compressed("gzip", b).substr(0, 1), Result::kGoOn, a,
                     "1 bytes after the end of the gzip stream were ignored"});
    cases.push_back({"two gzip members, the second cut past its magic", "gzip",
                     Compressed("gzip", a) + Compressed("gzip", b).substr(0, 2), Result::kFailed, a, ""});
    cases.push_back({"two zstd frames", "zstd", Compressed("zstd", a) + Compressed("zstd", b), Result::kGoOn, a + b,
                     ""});
    // A second zstd frame cut to 9 bytes makes Finish fail, but the first frame's text is kept.
    cases.push_back({"two zstd frames, the second cut", "zstd",
                     Compressed("zstd", a) + Compressed("zstd", b).substr(0, 9), Result::kFailed, a, ""});
    // deflate takes one stream only: the whole second stream is counted as ignored bytes.
    cases.push_back({"two deflate streams: the second is ignored", "deflate",
                     Compressed("deflate", a) + Compressed("deflate", b), Result::kGoOn, a,
                     std::to_string(Compressed("deflate", b).size()) +
                         " bytes after the end of the deflate stream were ignored"});
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{1}, c.body.size()}) {
            SCOPED_TRACE(c.name + " in pieces of " + std::to_string(piece));
            const Outcome o = Decode(c.coding, c.body, piece);
            EXPECT_EQ(o.written, Result::kGoOn) << o.error;
            EXPECT_EQ(o.finished, c.finished) << o.error;
            EXPECT_EQ(o.body, c.decoded);
            EXPECT_EQ(o.note, c.note);
        }
    }
}

// Stacked codings are undone last-listed first; one stream cut anywhere in
// the stack is named.
TEST(ContentDecoder, StackedCodings) {
    const std::string text = Text();
    const std::string body = Compressed("gzip", Compressed("zstd", Compressed("br", Compressed("deflate", text))));
    for (std::size_t piece : {std::size_t{7}, body.size()}) {
        // The list has irregular spaces and a tab; names are trimmed, and gzip, listed last, is
        // undone first.
        const Outcome o = Decode("deflate, br,zstd ,\tgzip", body, piece);
        EXPECT_EQ(o.finished, Result::kGoOn) << o.error;
        EXPECT_EQ(o.body, text);
    }
    // The cut zstd stream sits inside whole br and gzip layers, and the error names zstd.
    const std::string innerCut =
        Compressed("gzip", Compressed("br", Compressed("zstd", text).substr(0, 40)));
    const Outcome cut = Decode("zstd, br, gzip", innerCut, 1000);
    EXPECT_EQ(cut.finished, Result::kFailed);
    EXPECT_EQ(cut.error, "The zstd stream of the body ended before its end");

    std::string eight = text;
    // Eight gzip layers, which is kMaxCodings, decode; a ninth listed coding makes the first write
    // fail with no output.
    for (std::size_t i = 0; i < ContentDecoder::kMaxCodings; ++i) eight = Compressed("gzip", eight);
    std::string list = "gzip";
    for (std::size_t i = 1; i < ContentDecoder::kMaxCodings; ++i) list += ", gzip";
    EXPECT_EQ(Decode(list, eight, 1000).body, text);

    const Outcome nine = Decode(list + ", gzip", Compressed("gzip", eight), 1000);
    EXPECT_EQ(nine.written, Result::kFailed);
    EXPECT_EQ(nine.body, "");
    EXPECT_EQ(nine.error, "The body has 9 content codings; at most 8 are decoded");

    const Outcome identity = Decode("identity", text, 1000);
    // identity and a list of blanks mean nothing to decode; identity may also follow a real
    // coding, x-gzip is read as gzip, and names match in any case.
    EXPECT_TRUE(ContentDecoder("identity", kLimit).None());
    EXPECT_TRUE(ContentDecoder(" , ", kLimit).None());
    EXPECT_EQ(identity.body, text);
    EXPECT_EQ(Decode("x-gzip, identity", Compressed("gzip", text), 1000).body, text);
    EXPECT_EQ(Decode("GZip", Compressed("gzip", text), 1000).body, text);

    // An unknown name, a parameter, or any unknown entry in the list makes the whole body fail
    // before any output.
    for (const char* unknown : {"compress", "x-compress", "gzip;q=1", "gzip, exi"}) {
        SCOPED_TRACE(unknown);
        const Outcome o = Decode(unknown, Compressed("gzip", text), 1000);
        EXPECT_EQ(o.written, Result::kFailed);
        EXPECT_EQ(o.body, "");
        EXPECT_EQ(o.error.find("The content coding \""), 0u) << o.error;
    }
}

// Nothing decodes past the limit, in any coding, and a coding inside a stack
// is held to it too.
TEST(ContentDecoder, TheLimitCutsAtOnce) {
    // 8 MiB of one repeated byte compresses small, so the limit, not the input, stops output at
    // exactly kLimit bytes with kFull.
    const std::string big(8 * kLimit, 'b');
    for (const std::string coding : kCodings) {
        SCOPED_TRACE(coding);
        const Outcome o = Decode(HeaderName(coding), Compressed(coding, big), 4096, kLimit);
        EXPECT_EQ(o.written, Result::kFull);
        EXPECT_EQ(o.body, std::string(kLimit, 'b'));
    }
    // Only the outer stream decodes past the limit: the inner one is a
    // byte, and padding it ignores.
    const std::string inner = Compressed("gzip", "x") + std::string(4 * kLimit, '\0');
    const Outcome o = Decode("gzip, gzip", Compressed("gzip", inner), 4096, kLimit);
    EXPECT_EQ(o.written, Result::kFull);
    EXPECT_EQ(o.body, "x");
}

// A zstd frame asking for a window past 8 MB is refused at its header.
TEST(ContentDecoder, ZstdWindowsPastTheLimitAreRefused) {
    // A frame of one raw block ("hello") without a content size, so its
    // descriptor's window is what it asks for: 10 + exponent bits.
    const auto frame = [](unsigned exponent) {
        std::string f("\x28\xB5\x2F\xFD\x00", 5);
        f += static_cast<char>(exponent << 3);
        f += std::string("\x29\x00\x00", 3) + "hello";
        return f;
    };
    // This exponent asks for a window of exactly 2 to the power kZstdWindowLogMax, the largest
    // allowed.
    const Outcome allowed = Decode("zstd", frame(ContentDecoder::kZstdWindowLogMax - 10), 1000);
    EXPECT_EQ(allowed.finished, Result::kGoOn) << allowed.error;
    EXPECT_EQ(allowed.body, "hello");
    // Past the limit, and past the most zstd takes by itself (128 MB).
    for (unsigned exponent : {static_cast<unsigned>(ContentDecoder::kZstdWindowLogMax - 9), 27u - 10u + 1u}) {
        const Outcome refused = Decode("zstd", frame(exponent), 1000);
        EXPECT_EQ(refused.written, Result::kFailed);
        EXPECT_EQ(refused.body, "");
        EXPECT_EQ(refused.error.find("The zstd coding of the body cannot be decoded"), 0u) << refused.error;
    }
}

TEST(ContentDecoder, ContentEncodingOfAHead) {
    // A head without the header gives an empty string.
    EXPECT_EQ(plat::ContentEncodingOf("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"), "");
    // Header names match in any case, values are trimmed, and repeated headers are joined with ",
    // " in order.
    EXPECT_EQ(plat::ContentEncodingOf("HTTP/1.1 200 OK\r\ncontent-encoding:  br \r\nX: 1\r\n"
                                      "CONTENT-ENCODING: gzip\r\n\r\n"),
              "br, gzip");
    // Bare line feeds also end header lines.
    EXPECT_EQ(plat::ContentEncodingOf("HTTP/1.1 200 OK\nContent-Encoding: zstd\n"), "zstd");
    // Only the exact header name counts, and an empty value adds nothing.
    EXPECT_EQ(plat::ContentEncodingOf("HTTP/1.1 200 OK\r\nX-Content-Encoding: gzip\r\n"
                                      "Content-Encodings: gzip\r\nContent-Encoding:\r\n\r\n"),
              "");
}

}  // namespace
