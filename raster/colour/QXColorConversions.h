// The colour-space conversions between RGB, CMYK, RGBK, grey, YIQ and YIQK.
#pragma once

// Files the ten colour-space conversion descriptors in the converter
// registry, each replacing the one filed under its key before.
void registerColorConversions();
