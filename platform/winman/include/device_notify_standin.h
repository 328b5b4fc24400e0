// Test hooks of the native window manager's device-change notifications.
#pragma once

#include <windows.h>

#include <string>

namespace standin::winman {

// Sends WM_DEVICECHANGE with `event` (DBT_DEVICEARRIVAL or
// DBT_DEVICEREMOVECOMPLETE) and a device-interface broadcast of `classGuid`
// and `name` to every window registered for that interface class, each on its
// own thread, and waits until each has handled it (at most `milliseconds`).
// Answers how many windows handled it.
int broadcastDeviceInterfaceChange(WPARAM event, const GUID& classGuid, const std::string& name,
                                   DWORD milliseconds = 10000);

// How many device notifications are registered.
int registeredDeviceNotifications();

}  // namespace standin::winman
