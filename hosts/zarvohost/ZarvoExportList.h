// The instrument library's export table, one line per entry:
//   ZVO_EXPORT(plain name, decorated name, signature)
// with "" where the entry has no such name. The signature is the result
// ('i' int, 'v' nothing), a colon, then one letter per argument as the host
// passes it on the stack: 'i' a 32-bit integer, 'b' a byte (widened to 32
// bits), 'f' a float, 'd' a double (8 bytes), 'p' a pointer to memory,
// 's' a text, 't' a pointer to a text pointer.
//
// The Windows build's export check reads the names from this file and the
// stand-in host calls every entry by both of its names; the native tests
// find every plain name. Include it after defining ZVO_EXPORT.
ZVO_EXPORT("_StartZarvoDLL", "?_StartDLL@CZarvoII_MFCApp@@QAEHPAD@Z", "i:s")
ZVO_EXPORT("_StopZarvoDLL", "?_StopDLL@CZarvoII_MFCApp@@QAEHXZ", "i:")
ZVO_EXPORT("", "?_DisplayCollectionMembers@CZvoCollection@@QAEXXZ", "v:")
ZVO_EXPORT("_SelectInstrument", "?_SelectInstrument@CApi_ZvoHighLevel@@QAEHJPAJ0@Z", "i:ipp")
ZVO_EXPORT("_MemoryImage", "?_MemoryImage@CApi_ZvoHighLevel@@QAEHPADHPAH@Z", "i:sip")
ZVO_EXPORT("_InitiateComm", "?_InitiateComm@CApi_ZvoHighLevel@@QAEHXZ", "i:")
ZVO_EXPORT("_StatusAndID", "?_StatusAndID@CApi_ZvoHighLevel@@QAEHPAHPAPAD111PAN2PAJ@Z", "i:pttttppp")
ZVO_EXPORT("_CalibrationInformation", "?_CalibrationInformation@CApi_ZvoHighLevel@@QAEHPANPAJ@Z", "i:pp")
ZVO_EXPORT("_EventMemoryPartition", "?_EventMemoryPartition@CApi_ZvoHighLevel@@QAEHMJPAM00@Z", "i:fippp")
ZVO_EXPORT("_PopupErrorControl", "?_PopupErrorControl@CApi_ZvoHighLevel@@QAEHJ@Z", "i:i")
ZVO_EXPORT("_DataCollectionSetup", "?_DataCollectionSetup@CApi_ZvoHighLevel@@QAEHPAMNHNJPAE@Z", "i:pdidip")
ZVO_EXPORT("_EndSession", "?_EndSession@CApi_ZvoHighLevel@@QAEHJ@Z", "i:i")
ZVO_EXPORT("_EventData", "?_EventData@CApi_ZvoHighLevel@@QAEHPADHPAJPAH@Z", "i:sipp")
ZVO_EXPORT("_FourierTransform", "?_FourierTransform@CApi_ZvoHighLevel@@QAEHJJHPAM0@Z", "i:iiipp")
ZVO_EXPORT("_UnitClock", "?_UnitClock@CApi_ZvoHighLevel@@QAEHHPAN@Z", "i:ip")
ZVO_EXPORT("_StartStop", "?_StartStop@CApi_ZvoHighLevel@@QAEHHH@Z", "i:ii")
ZVO_EXPORT("_RetrieveUserAttachment", "?_RetrieveUserAttachment@CApi_ZvoHighLevel@@QAEHHPAJ0PAE@Z", "i:ippp")
ZVO_EXPORT("_DriverInfo", "?_DriverInfo@CApi_ZvoHighLevel@@QAEHPAPADPAN@Z", "i:tp")
ZVO_EXPORT("_EstimateEventCounts", "?_EstimateEventCounts@CApi_ZvoHighLevel@@QAEHMJPAM00JJ@Z", "i:fipppii")
ZVO_EXPORT("_ChangeUserAttachment", "?_ChangeUserAttachment@CApi_ZvoHighLevel@@QAEHJPAEPAJ@Z", "i:ipp")
ZVO_EXPORT("_AllocationForUserUpdates", "?_AllocationForUserUpdates@CApi_ZvoHighLevel@@QAEHHJPAJ@Z", "i:iip")
ZVO_EXPORT("_ConvertMemoryImage", "?_ConvertMemoryImage@CApi_ZvoHighLevel@@QAEHPAD0PAJ1NNHPAH@Z", "i:ssppddip")
ZVO_EXPORT("_AssignCellPhoneNumber", "?_AssignCellPhoneNumber@CApi_ZvoHighLevel@@QAEHHPADPAPAD@Z", "i:ist")
ZVO_EXPORT("_UpdateFirmware", "?_UpdateFirmware@CApi_ZvoHighLevel@@QAEHHPADPAJPANPAPAD33@Z", "i:isppttt")
ZVO_EXPORT("_AnalogBoardGainRatios", "?_AnalogBoardGainRatios@CApi_ZvoHighLevel@@QAEHHPAJN0PANPAH@Z", "i:ipdppp")
ZVO_EXPORT("_OptionalHardware", "?_OptionalHardware@CApi_ZvoHighLevel@@QAEHPAJ@Z", "i:p")
ZVO_EXPORT("_TestEccUpdateBlock", "?_TestEccUpdateBlock@CApi_ZvoTest@@QAEHJ@Z", "i:i")
ZVO_EXPORT("_AnythingButMain", "?_AnythingButMain@CApi_ZvoTest@@QAEXJPAD0@Z", "v:iss")
ZVO_EXPORT("_InstallFirmware", "?_InstallFirmware@CApi_ZvoTest@@QAEHPAD0H0H0HJH@Z", "i:ssisisiii")
ZVO_EXPORT("_InstallCalOrBatt", "?_InstallCalOrBatt@CApi_ZvoTest@@QAEHHPAJNHPADNJPANPAPAD0@Z", "i:ipdisdiptp")
ZVO_EXPORT("_FormatFlashMemory", "?_FormatFlashMemory@CApi_ZvoTest@@QAEHJJPAD0@Z", "i:iiss")
ZVO_EXPORT("_AbortAndResync", "?_AbortAndResync@CApi_ZvoRoot@@QAEHXZ", "i:")
ZVO_EXPORT("_I2CAccess", "?_I2CAccess@CApi_ZvoRoot@@QAEHEEEEPAEPAJ@Z", "i:bbbbpp")
ZVO_EXPORT("_ResetControl", "?_ResetControl@CApi_ZvoRoot@@QAEHE@Z", "i:b")
ZVO_EXPORT("_SRAMAccess", "?_SRAMAccess@CApi_ZvoRoot@@QAEHEJJPAEPAJ@Z", "i:biipp")
ZVO_EXPORT("_BootMemoryAccess", "?_BootMemoryAccess@CApi_ZvoRoot@@QAEHEJJPAEPAJ@Z", "i:biipp")
ZVO_EXPORT("_SystemControl", "?_SystemControl@CApi_ZvoRoot@@QAEHEJJPAEPAJ@Z", "i:biipp")
ZVO_EXPORT("_RTCAccess", "?_RTCAccess@CApi_ZvoRoot@@QAEHEPAE@Z", "i:bp")
ZVO_EXPORT("_FlashMemoryAccess", "?_FlashMemoryAccess@CApi_ZvoRoot@@QAEHEJJPAEPAJ@Z", "i:biipp")
ZVO_EXPORT("_THAccess", "?_THAccess@CApi_ZvoRoot@@QAEHPAM0@Z", "i:pp")
ZVO_EXPORT("_AtmPressureAccess", "", "i:pp")
