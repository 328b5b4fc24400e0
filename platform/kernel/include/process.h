// Native stand-in for the C runtime's thread start.
#pragma once

#include <windows.h>

#include <cstdint>

uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(__stdcall* start)(void*), void* argument,
                         unsigned flags, unsigned* threadId);
