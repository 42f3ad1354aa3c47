// Bodies compressed as servers send them, made by the real libraries at test
// time: "gzip" (and "x-gzip"), "deflate" (zlib-wrapped, as the standard says),
// "deflate-raw" (a bare deflate stream, as some servers send under "deflate"),
// "br" and "zstd".
#pragma once

#include <string>

namespace vtltest {

// bytes compressed in the named coding; throws std::runtime_error for a name
// it does not know or a library failure.
std::string Compressed(const std::string& coding, const std::string& bytes);

}  // namespace vtltest
