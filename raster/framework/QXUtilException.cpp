/*
 * Holds the out-of-line definition of the exception class's defaulted virtual destructor.
 */
#include "raster/framework/QXUtilException.h"

QXUtilException::~QXUtilException() = default;
