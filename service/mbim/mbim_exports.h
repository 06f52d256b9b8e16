#pragma once
// The functions the service exports by name for its modem layer: connection, command channel
// and the modem information queries. Plain functions over the layer's process-wide state, with
// the signatures they are exported under. Every result other than 0 is a failure.
#include "common/win32_types.h"
#include "os/mbn.h"

// One Mobile Broadband interface ID: a braced GUID, at most 63 characters and a terminator.
struct _MBIMIDS {
  wchar_t id[64];
};

// The most interface IDs EnumInterface writes (the array every caller passes holds 32).
inline constexpr long kMaxMbimInterfaces = 32;

using MBN_ACTIVATION_STATE = os::mbn::MBN_ACTIVATION_STATE;
using MBN_RADIO = os::mbn::MBN_RADIO;
using MBN_REGISTER_STATE = os::mbn::MBN_REGISTER_STATE;

// The interface's capabilities as GetInterfaceCapability hands them out.
struct MBIM_INTERFACE_CAPS {
  unsigned long cellularClass;
  unsigned long voiceClass;
  unsigned long dataClass;
  wchar_t customDataClass[64];
  unsigned long gsmBandClass;
  unsigned long cdmaBandClass;
  wchar_t customBandClass[64];
  unsigned long smsCaps;
  unsigned long controlCaps;
  wchar_t deviceID[64];
  wchar_t manufacturer[64];
  wchar_t model[64];
  wchar_t firmwareInfo[64];
};

// Connection.
long ConnectInterface(wchar_t* interfaceId);
long DisconnectInterface();
// Writes at most kMaxMbimInterfaces IDs into `ids`; *count is the number written.
long EnumInterface(long* count, _MBIMIDS ids[]);

// Command channel.
long OpenCommandSession(wchar_t* deviceServiceId);
int CloseCommandSession(wchar_t* deviceServiceId);
// pResponseData, when given, must hold 4096 bytes.
long QueryCommand(wchar_t* interfaceID, wchar_t* deviceServiceID, unsigned long commandID,
                  unsigned long commandDataSize, unsigned char* pCommandData,
                  unsigned long* pResponseLength, unsigned char* pResponseData);
long SetCommand(wchar_t* interfaceID, wchar_t* deviceServiceID, unsigned long commandID,
                unsigned long commandDataSize, unsigned char* pCommandData,
                unsigned long* pResponseLength, unsigned char* pResponseData, unsigned long timeout);

// Modem information.
long GetConnectionState(wchar_t* interfaceID, MBN_ACTIVATION_STATE* state);
long GetHomeProvider();
long GetInterfaceCapability(wchar_t* interfaceID, MBIM_INTERFACE_CAPS* caps);
int GetProviderID(wchar_t* unused1, wchar_t* unused2);
long GetRadioState(wchar_t* interfaceID, MBN_RADIO* software, MBN_RADIO* hardware);
long GetReadyState(bool raiseConditions);
long GetRegisterState(wchar_t* interfaceID, MBN_REGISTER_STATE* state);
long SetRadioState(wchar_t* interfaceID, MBN_RADIO state, unsigned long* requestID);
