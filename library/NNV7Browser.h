// Netscape 7.x is the twin of Netscape 6.x; both live in NNV6Browser.h.
#pragma once

#include "NNV6Browser.h"
