/*
 * Holds the out-of-line definition of the exception class's defaulted virtual destructor.
 */
#include "raster/framework/base/QXUtilException.h"

QXUtilException::~QXUtilException() = default;
