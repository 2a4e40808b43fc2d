// Kestrune, a gomoku engine.
// platform: the Windows system header, included the same way by every file
// that holds platform code (misc, memory): without the min and max macros,
// which would break std::min and std::max, and without the rarely used APIs.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
