#pragma once
// Texts of the component frame that clients and the registry see.

namespace osprey::frame::texts {

// Self-registration.
inline constexpr char kClsidKeyPrefix[] = "CLSID\\";
inline constexpr char kInprocServerKey[] = "InprocServer32";
inline constexpr char kClassDescription[] = "QRT Base API Component";

// Traces of the entry points and the class object.
inline constexpr char kEntryGetClassObject[] = "Entry DllGetClassObject";
inline constexpr char kEntryDllRegister[] = "Entry DllRegistrServer";
inline constexpr char kEntryRegister[] = "Entry RegistrServer";
inline constexpr char kEntryDllUnregister[] = "Entry DllUnregistrServer";
inline constexpr char kEntryCreateInstance[] = "Entry CFactory CreateInstance";

// Traces of the component objects.
inline constexpr char kQueryInterface[] = "QueryInterface";
inline constexpr char kFoundIUnknown[] = "Find IID_IUnknown interface";
inline constexpr char kFoundIOspreyCtrl[] = "Find IID_IOspreyCtrl interface";
inline constexpr char kFoundIOspreyCtrl2[] = "Find IID_IOspreyCtrl2 interface";
inline constexpr char kFoundIOspreyStatus[] = "Find IID_IOspreyStatus interface";
inline constexpr char kNoInterface[] = "E_NOINTERFACE";
inline constexpr char kEntryCBaseAPI[] = "Entry CBaseAPI function";
inline constexpr char kEntryCBaseAPI2[] = "Entry CBaseAPI2 function";

}  // namespace osprey::frame::texts
