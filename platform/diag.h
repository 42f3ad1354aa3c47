// Lets the layer report what went wrong at the border (a file name Shift_JIS
// cannot hold, a failed system call) into the programs' log without depending
// on the library: the log writer installs itself as the sink.
#pragma once

#include <string>

namespace plat {

using DiagSink = void (*)(unsigned level, const std::string& message);

void SetDiagSink(DiagSink sink);
// Message texts begin with the layer's function name, like every log line.
void Diag(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace plat
