// Stored passwords: any stored text decodes without a fault, and a password
// reads back as it was stored.
#include "FuzzSupport.h"
#include "Secret.h"

using namespace vtlfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string in = Bytes(data, size);
    DecodeSecret(in);
    const std::string password = in.substr(0, in.find('\0'));
    Check(DecodeSecret(EncodeSecret("user", password)) == password, "a stored password reads back otherwise");
    return 0;
}
