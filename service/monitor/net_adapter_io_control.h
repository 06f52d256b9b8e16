#pragma once
// The reset channel of the WWAN net-adapter driver: a warm reset (FLDR) or a cold reset (PLDR)
// of the modem through the driver's control requests.
class CNetAdapterIoControl {
 public:
  static bool TriggerPLDR();
  static bool TriggerFLDR();
};
