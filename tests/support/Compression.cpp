/*
 * Turns a byte string into a body in one HTTP content coding, using the real zlib, Brotli and zstd
 * encoders in one-shot calls. Each call writes into a buffer sized by that library's worst-case
 * bound, so no output ever has to grow; unknown coding names and library failures throw
 * std::runtime_error.
 */
#include "Compression.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <vector>

namespace vtltest {

namespace {

// windowBits as zlib takes them: 15 + 16 for gzip, 15 for zlib, -15 raw.
std::string Deflated(const std::string& bytes, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives the largest output for this input under the settings just chosen, so the
    // single Z_FINISH call below must end the stream, and any other result code is a failure.
    std::vector<unsigned char> out(deflateBound(&z, static_cast<uLong>(bytes.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const std::size_t size = out.size() - z.avail_out;
    // The stream is released before rc is checked, so a failed deflate still frees zlib's state.
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return std::string(reinterpret_cast<const char*>(out.data()), size);
}

}  // namespace

std::string Compressed(const std::string& coding, const std::string& bytes) {
    if (coding == "gzip" || coding == "x-gzip") return Deflated(bytes, 15 + 16);
    if (coding == "deflate") return Deflated(bytes, 15);
    if (coding == "deflate-raw") return Deflated(bytes, -15);
    if (coding == "br") {
        // size goes in as the buffer's capacity and comes back from BrotliEncoderCompress as the
        // number of bytes written.
        std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
        std::vector<uint8_t> out(size);
        if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                                   reinterpret_cast<const uint8_t*>(bytes.data()), &size, out.data()))
            throw std::runtime_error("BrotliEncoderCompress");
        return std::string(reinterpret_cast<const char*>(out.data()), size);
    }
    if (coding == "zstd") {
        std::vector<char> out(ZSTD_compressBound(bytes.size()));
        // The return value is either the compressed size or an error code, and only ZSTD_isError
        // tells them apart.
        const std::size_t size = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3);
        if (ZSTD_isError(size)) throw std::runtime_error("ZSTD_compress");
        return std::string(out.data(), size);
    }
    throw std::runtime_error("no such coding: " + coding);
}

}  // namespace vtltest
