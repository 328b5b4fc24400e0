// Filling and emptying the process-wide converter registry on behalf of a
// plug-in object (the holder): every open fills it afresh, and the
// destruction of the last object that filled it empties it.
#pragma once

// Replaces every registered conversion descriptor and the same-space
// default, and records holder as one of the registry's users.
void registerPixelConverters(const void* holder = nullptr);

// Forgets holder; the registry is cleared when no other holder remains.
void releasePixelConverters(const void* holder = nullptr);
