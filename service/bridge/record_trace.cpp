// The record as the library will read it, field by field, in the trace.
#include "service/bridge/round_steps.h"
#include "service/worker/tracing.h"

namespace bridge {

// queryOEMdll passes its local copy of the record here and hands the same copy to the library
// afterwards, so these lines show exactly the values the library receives; nothing is written
// back.
void prepareMbimInfo(const FwUpdateInfo& info) {
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : FwUpdateMode: %d\n", info.FwUpdateMode);
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : SarAntUpdateMode: %d\n", info.SarAntUpdateMode);
  // Each text field goes through fieldText, which stops at the array's end, so a field the modem
  // filled completely without a terminator is printed without reading past it.
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : Regmcc: %s \n", fieldText(info.Regmcc).c_str());
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : Mcc: %s \n", fieldText(info.mcc).c_str());
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : Mnc: %s \n", fieldText(info.mnc).c_str());
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : NextIccid: %s \n", fieldText(info.NextIccid).c_str());
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : IMEINum: %s \n", fieldText(info.IMEINum).c_str());
  // The SkuGuid field appears in the trace under the label WWANCoinfgID, so search the trace for
  // that label, not for the field name.
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : WWANCoinfgID: %s \n", fieldText(info.SkuGuid).c_str());
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : SubSysID: %s \n", fieldText(info.Subsysid).c_str());
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : CurCarrierID: %d \n", info.CurCarrierID);
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : LockCarrierID: %d \n", info.LockCarrierID);
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : LockMode: %d \n", info.LockMode);
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : AutoMode: %d \n", info.AutoMode);
  // The bound here and in the loop below is a fixed 5, so if the record's reserved arrays change
  // size, both loops must change with them.
  for (int i = 0; i < 5; ++i)
    WriteTraceLine("SkerrySvcWork::prepareMbimInfo : INT32Reserved[%d]: %d \n", i, info.INT32Reserved[i]);
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : AP: %s \n", fieldText(info.AP).c_str());
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : Modem: %s \n", fieldText(info.Modem).c_str());
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : OEM_OTA: %s \n", fieldText(info.OEM_OTA).c_str());
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : OP_OTA: %s \n", fieldText(info.OP_OTA).c_str());
  WriteTraceLine("SkerrySvcWork::prepareMbimInfo : SarAnt: %s \n", fieldText(info.SarAnt).c_str());
  // charReserved[0] holds the stored provisioning ICCID that queryOEMdll compares against
  // NextIccid, so this trace and the NextIccid line show both sides of that comparison.
  for (int i = 0; i < 5; ++i)
    WriteTraceLine("SkerrySvcWork::prepareMbimInfo : charReserved[%d]: %s \n", i, fieldText(info.charReserved[i]).c_str());
}

}  // namespace bridge
