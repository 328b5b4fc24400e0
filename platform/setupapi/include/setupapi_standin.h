// Test hook of the native SetupAPI stand-in: where the present device
// interfaces come from.
#pragma once

#include <setupapi.h>

#include <functional>
#include <string>
#include <vector>

namespace standin::setupapi {

// Answers the paths of the present interfaces of one device-interface class.
using InterfaceSource = std::function<std::vector<std::string>(const GUID& classGuid)>;
// With no source installed every class has no present interface.
void setInterfaceSource(InterfaceSource source);

}  // namespace standin::setupapi
