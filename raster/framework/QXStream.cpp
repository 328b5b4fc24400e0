/*
 * Defines the QXStream destructor out of line with the default behaviour.
 */
#include "raster/framework/QXStream.h"

QXStream::~QXStream() = default;
