/*
 * Defines the virtual destructor, through which deleting a QXStream pointer reaches the derived
 * stream.
 */
#include "raster/framework/io/QXStream.h"

QXStream::~QXStream() = default;
