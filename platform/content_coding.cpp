#include "platform/content_coding.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <new>

namespace plat {

const char kAcceptEncodingLine[] = "Accept-Encoding: deflate, gzip, br, zstd";

namespace {

using Result = ContentDecoder::Result;

// What one stage decodes before it hands the bytes on.
constexpr std::size_t kChunk = 16384;

char AsciiLowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
    return text.substr(begin, end - begin);
}

// The first two bytes of a zlib stream: deflate, a window zlib takes, no
// preset dictionary, and the check that makes them a multiple of 31. A bare
// deflate stream never begins so (its first block type would be "stored"
// with padding bits set).
bool IsZlibHeader(unsigned char cmf, unsigned char flg) {
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (flg & 0x20) == 0 && ((cmf << 8) | flg) % 31 == 0;
}

// A zstd frame or a skippable frame begins with these four bytes.
bool IsZstdMagic(const unsigned char* b) {
    return (b[0] == 0x28 && b[1] == 0xB5 && b[2] == 0x2F && b[3] == 0xFD) ||
           ((b[0] & 0xF0) == 0x50 && b[1] == 0x2A && b[2] == 0x4D && b[3] == 0x18);
}

}  // namespace

std::string ContentEncodingOf(const std::string& head) {
    static const char kName[] = "content-encoding";
    const std::size_t nameLength = sizeof kName - 1;
    std::string value;
    std::size_t at = 0;
    while (at < head.size()) {
        std::size_t end = head.find('\n', at);
        if (end == std::string::npos) end = head.size();
        const std::size_t colon = head.find(':', at);
        if (colon != std::string::npos && colon < end && colon - at == nameLength) {
            bool same = true;
            for (std::size_t i = 0; i < nameLength && same; ++i) same = AsciiLowerChar(head[at + i]) == kName[i];
            if (same) {
                const std::string part = Trimmed(head.substr(colon + 1, end - colon - 1));
                if (!part.empty()) value += (value.empty() ? "" : ", ") + part;
            }
        }
        at = end + 1;
    }
    return value;
}

// Where a stage's output goes: the next stage, or the body.
class ContentDecoder::Sink {
public:
    virtual ~Sink() = default;
    virtual Result Put(const unsigned char* data, std::size_t size) = 0;
    // The input ended.
    virtual Result End() = 0;
};

namespace {

class BodySink : public ContentDecoder::Sink {
public:
    explicit BodySink(std::size_t limit) : limit_(limit) {}
    void SetBody(std::string* body) { body_ = body; }
    Result Put(const unsigned char* data, std::size_t size) override {
        const std::size_t room = limit_ > body_->size() ? limit_ - body_->size() : 0;
        if (size > room) {
            body_->append(reinterpret_cast<const char*>(data), room);
            return Result::kFull;
        }
        body_->append(reinterpret_cast<const char*>(data), size);
        return Result::kGoOn;
    }
    Result End() override { return Result::kGoOn; }

private:
    std::size_t limit_;
    std::string* body_ = nullptr;
};

}  // namespace

// One coding of the stack. A stage that was given no byte at all has an
// empty stream, as an empty body is.
class ContentDecoder::Stage : public ContentDecoder::Sink {
public:
    Stage(std::string name, Sink* next, std::size_t limit, std::string* error, std::string* note)
        : name_(std::move(name)), next_(next), limit_(limit), error_(error), note_(note), buffer_(kChunk) {}

protected:
    // Hands decoded bytes on; no stage puts out more than the limit.
    Result Emit(const unsigned char* data, std::size_t size) {
        if (size == 0) return Result::kGoOn;
        const std::size_t room = limit_ - emitted_;
        if (size > room) {
            const Result r = next_->Put(data, room);
            emitted_ = limit_;
            return r == Result::kFailed ? r : Result::kFull;
        }
        emitted_ += size;
        return next_->Put(data, size);
    }
    Result Fail(const std::string& why) {
        *error_ = "The " + name_ + " coding of the body cannot be decoded (" + why + ")";
        return Result::kFailed;
    }
    Result Cut() {
        *error_ = "The " + name_ + " stream of the body ended before its end";
        return Result::kFailed;
    }
    void Ignore(std::size_t size) { ignored_ += size; }
    // After this stage's own end was checked.
    Result EndNext() {
        if (ignored_ > 0) {
            if (!note_->empty()) *note_ += "; ";
            *note_ += std::to_string(ignored_) + " bytes after the end of the " + name_ + " stream were ignored";
        }
        return next_->End();
    }
    unsigned char* Buffer() { return buffer_.data(); }

private:
    std::string name_;
    Sink* next_;
    std::size_t limit_;
    std::size_t emitted_ = 0;
    std::string* error_;
    std::string* note_;
    std::size_t ignored_ = 0;
    std::vector<unsigned char> buffer_;
};

namespace {

// A coding whose streams may follow one another (gzip's members, zstd's
// frames) or stand alone (deflate): the first bytes after a whole stream tell
// whether another begins, and when none does the rest is ignored. A stream
// begun and not ended, even inside those first bytes, is cut.
class FramedStage : public ContentDecoder::Stage {
public:
    FramedStage(std::size_t lookAhead, const std::string& name, ContentDecoder::Sink* next, std::size_t limit,
                std::string* error, std::string* note)
        : Stage(name, next, limit, error, note), lookAhead_(lookAhead) {}

    Result Put(const unsigned char* data, std::size_t size) override {
        while (size > 0) {
            if (state_ == kIgnoring) {
                Ignore(size);
                return Result::kGoOn;
            }
            if (state_ == kIn) {
                std::size_t used = 0;
                const Result r = Decode(data, size, &used);
                if (r != Result::kGoOn) return r;
                data += used;
                size -= used;
                continue;
            }
            const std::size_t take = std::min(size, lookAhead_ - held_.size());
            held_.append(reinterpret_cast<const char*>(data), take);
            data += take;
            size -= take;
            if (held_.size() < lookAhead_) return Result::kGoOn;
            const std::string first = std::move(held_);
            held_.clear();
            bool begins = false;
            const Result r = Begin(reinterpret_cast<const unsigned char*>(first.data()), &begins);
            if (r != Result::kGoOn) return r;
            if (!begins) {
                state_ = kIgnoring;
                Ignore(first.size());
                continue;
            }
            state_ = kIn;
            std::size_t used = 0;
            const Result fed = Decode(reinterpret_cast<const unsigned char*>(first.data()), first.size(), &used);
            if (fed != Result::kGoOn) return fed;
            // A stream shorter than the look ahead leaves the rest to what
            // comes next.
            held_ = first.substr(used);
        }
        return Result::kGoOn;
    }

    Result End() override {
        if (state_ == kIn) return Cut();
        if (!held_.empty()) {
            if (streams_ == 0) return Cut();
            Ignore(held_.size());
        }
        return EndNext();
    }

protected:
    // Whether a stream begins with these first bytes (after Streams() whole
    // ones; the first is the decoder's to judge), and the decoder made ready
    // for it.
    virtual Result Begin(const unsigned char* first, bool* begins) = 0;
    // Decodes from data until it is used up or the stream ends
    // (StreamEnded); used tells how many bytes were taken.
    virtual Result Decode(const unsigned char* data, std::size_t size, std::size_t* used) = 0;
    void StreamEnded() {
        state_ = kBetween;
        ++streams_;
    }
    int Streams() const { return streams_; }

private:
    enum State { kBetween, kIn, kIgnoring };
    const std::size_t lookAhead_;
    State state_ = kBetween;
    std::string held_;  // the first bytes of what comes next
    int streams_ = 0;   // streams that ended whole
};

// gzip (each member) and deflate (one stream, zlib-wrapped or bare); two
// bytes tell a zlib header or a gzip member.
class ZlibStage : public FramedStage {
public:
    ZlibStage(bool gzip, const std::string& name, ContentDecoder::Sink* next, std::size_t limit, std::string* error,
              std::string* note)
        : FramedStage(2, name, next, limit, error, note), gzip_(gzip) {}
    ~ZlibStage() override {
        if (open_) inflateEnd(&z_);
    }

private:
    Result Begin(const unsigned char* first, bool* begins) override {
        *begins = Streams() == 0 || (gzip_ && first[0] == 0x1F && first[1] == 0x8B);
        if (!*begins) return Result::kGoOn;
        if (open_) {
            if (inflateReset(&z_) != Z_OK) return Fail("the stream cannot be restarted");
            return Result::kGoOn;
        }
        z_ = z_stream{};
        const int rc = inflateInit2(&z_, gzip_ ? 15 + 16 : IsZlibHeader(first[0], first[1]) ? 15 : -15);
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        if (rc != Z_OK) return Fail("the decoder cannot be made");
        open_ = true;
        return Result::kGoOn;
    }

    Result Decode(const unsigned char* data, std::size_t size, std::size_t* used) override {
        const std::size_t part = std::min<std::size_t>(size, 1u << 30);
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(part);
        for (;;) {
            z_.next_out = Buffer();
            z_.avail_out = static_cast<uInt>(kChunk);
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_MEM_ERROR) throw std::bad_alloc();
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                return Fail(rc == Z_NEED_DICT ? "it needs a preset dictionary" : z_.msg ? z_.msg : "damaged");
            }
            const Result r = Emit(Buffer(), kChunk - z_.avail_out);
            if (r != Result::kGoOn) return r;
            if (rc == Z_STREAM_END) {
                StreamEnded();
                break;
            }
            // Z_BUF_ERROR: nothing could be done without more input.
            if (rc == Z_BUF_ERROR || (z_.avail_in == 0 && z_.avail_out != 0)) break;
        }
        *used = part - z_.avail_in;
        return Result::kGoOn;
    }

    bool gzip_;
    z_stream z_{};
    bool open_ = false;
};

class BrotliStage : public ContentDecoder::Stage {
public:
    BrotliStage(ContentDecoder::Sink* next, std::size_t limit, std::string* error, std::string* note)
        : Stage("br", next, limit, error, note), state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {
        if (!state_) throw std::bad_alloc();
    }
    ~BrotliStage() override { BrotliDecoderDestroyInstance(state_); }

    Result Put(const unsigned char* data, std::size_t size) override {
        if (done_) {
            Ignore(size);
            return Result::kGoOn;
        }
        if (size > 0) began_ = true;
        std::size_t availableIn = size;
        const uint8_t* nextIn = data;
        for (;;) {
            std::size_t availableOut = kChunk;
            uint8_t* nextOut = Buffer();
            const BrotliDecoderResult rc =
                BrotliDecoderDecompressStream(state_, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
            if (rc == BROTLI_DECODER_RESULT_ERROR) {
                std::string why = BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_));
                if (why.compare(0, 7, "_ERROR_") == 0) why.erase(0, 7);
                return Fail(why);
            }
            const Result r = Emit(Buffer(), kChunk - availableOut);
            if (r != Result::kGoOn) return r;
            if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
                done_ = true;
                Ignore(availableIn);
                return Result::kGoOn;
            }
            if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Result::kGoOn;
        }
    }

    Result End() override {
        if (began_ && !done_) return Cut();
        return EndNext();
    }

private:
    BrotliDecoderState* state_;
    bool began_ = false;
    bool done_ = false;
};

// Every frame, skippable ones too; four bytes tell a frame.
class ZstdStage : public FramedStage {
public:
    ZstdStage(ContentDecoder::Sink* next, std::size_t limit, std::string* error, std::string* note)
        : FramedStage(4, "zstd", next, limit, error, note), stream_(ZSTD_createDStream()) {
        if (!stream_) throw std::bad_alloc();
        ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, ContentDecoder::kZstdWindowLogMax);
    }
    ~ZstdStage() override { ZSTD_freeDStream(stream_); }

private:
    Result Begin(const unsigned char* first, bool* begins) override {
        *begins = Streams() == 0 || IsZstdMagic(first);
        if (*begins) ZSTD_DCtx_reset(stream_, ZSTD_reset_session_only);
        return Result::kGoOn;
    }

    Result Decode(const unsigned char* data, std::size_t size, std::size_t* used) override {
        ZSTD_inBuffer in{data, size, 0};
        for (;;) {
            ZSTD_outBuffer out{Buffer(), kChunk, 0};
            const std::size_t rc = ZSTD_decompressStream(stream_, &out, &in);
            if (ZSTD_isError(rc)) {
                if (ZSTD_getErrorCode(rc) == ZSTD_error_memory_allocation) throw std::bad_alloc();
                return Fail(ZSTD_getErrorName(rc));
            }
            const Result r = Emit(Buffer(), out.pos);
            if (r != Result::kGoOn) return r;
            if (rc == 0) {
                StreamEnded();
                break;
            }
            if (in.pos == in.size && out.pos < out.size) break;
        }
        *used = in.pos;
        return Result::kGoOn;
    }

    ZSTD_DStream* stream_;
};

}  // namespace

ContentDecoder::ContentDecoder(const std::string& contentEncoding, std::size_t limit) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= contentEncoding.size()) {
        std::size_t end = contentEncoding.find(',', at);
        if (end == std::string::npos) end = contentEncoding.size();
        std::string name = Trimmed(contentEncoding.substr(at, end - at));
        at = end + 1;
        std::transform(name.begin(), name.end(), name.begin(), AsciiLowerChar);
        if (name.empty() || name == "identity") continue;
        if (name != "gzip" && name != "x-gzip" && name != "deflate" && name != "br" && name != "zstd") {
            if (name.size() > 64) name = name.substr(0, 64) + "...";
            error_ = "The content coding \"" + name + "\" of the body is not supported";
            failed_ = true;
            return;
        }
        names.push_back(name);
    }
    if (names.size() > kMaxCodings) {
        error_ = "The body has " + std::to_string(names.size()) + " content codings; at most " +
                 std::to_string(kMaxCodings) + " are decoded";
        failed_ = true;
        return;
    }
    output_.reset(new BodySink(limit));
    // The header lists the codings in the order they were applied: the last
    // is undone first, and each stage feeds the one listed before it.
    Sink* next = output_.get();
    std::vector<std::unique_ptr<Stage>> chain;
    for (const std::string& name : names) {
        std::unique_ptr<Stage> stage;
        if (name == "gzip" || name == "x-gzip") {
            stage.reset(new ZlibStage(true, name, next, limit, &error_, &note_));
        } else if (name == "deflate") {
            stage.reset(new ZlibStage(false, name, next, limit, &error_, &note_));
        } else if (name == "br") {
            stage.reset(new BrotliStage(next, limit, &error_, &note_));
        } else {
            stage.reset(new ZstdStage(next, limit, &error_, &note_));
        }
        next = stage.get();
        chain.push_back(std::move(stage));
    }
    stages_.assign(std::make_move_iterator(chain.rbegin()), std::make_move_iterator(chain.rend()));
}

ContentDecoder::~ContentDecoder() = default;

ContentDecoder::Result ContentDecoder::Write(const char* data, std::size_t size, std::string* out) {
    if (failed_) return Result::kFailed;
    static_cast<BodySink*>(output_.get())->SetBody(out);
    const Result r = stages_.empty() ? output_->Put(reinterpret_cast<const unsigned char*>(data), size)
                                     : stages_.front()->Put(reinterpret_cast<const unsigned char*>(data), size);
    if (r == Result::kFailed) failed_ = true;
    return r;
}

ContentDecoder::Result ContentDecoder::Finish() {
    if (failed_) return Result::kFailed;
    if (stages_.empty()) return Result::kGoOn;
    const Result r = stages_.front()->End();
    if (r == Result::kFailed) failed_ = true;
    return r;
}

}  // namespace plat
