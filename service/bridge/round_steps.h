#pragma once
// The steps of one image-matching round (SkerrySvcWork::queryOEMdll, query_round.cpp), one
// file each. Internal to the round; the worker's header declares what other parts call.
#include <string>

#include "common/fw_update_info.h"
#include "imagematch/exports/image_match_exports.h"

namespace bridge {

// The modes the round was asked for.
struct RoundModes {
  int fw = -1;
  int sar = -1;
  bool eitherIs(int mode) const { return fw == mode || sar == mode; }
  bool bothAre(int mode) const { return fw == mode && sar == mode; }
};

// A field of the record as text, never read past its array (a modem may fill it whole).
template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
  std::size_t length = 0;
  while (length < N && field[length] != '\0') ++length;
  return std::string(field, length);
}

// The out-of-box gate: true when the round must end with 4 (an update while the launch user's
// OOBE holds it back); writes the factory-update result on the way.
bool oobeHoldsUpdateBack(const RoundModes& modes);

// Waits (at most 60 s) for the BIOS SAR table when one may still become ready. False when the
// worker's stop came first: the round then ends without touching the library.
bool waitForBiosSarTable(const RoundModes& modes);

// PCIe-only mode for PCs on the PCIe-only list.
void applyPcieOnlyMode();

// Whether the modem must be reset although nothing may be flashed (eSIM decisions, CXP).
bool modemAsksForReset(EsimDisableCheckFn esimDisableCheck);

// The modem-information step: false when the failure rules block the round.
bool modemInformationAllowsRound(const RoundModes& modes);

// Writes `Modem` from the modem's version; the ISED support and the PC-maker flag follow.
struct ModemFacts {
  bool isQzPc = false;
  int isedSupport = 2;
};
ModemFacts readModemFacts();

// The SAR region step for the registered MCC.
void decideSarRegion(SarSwitchCheckFn sarSwitchCheck, const FwUpdateInfo& info, const ModemFacts& facts);

// Traces the whole record.
void prepareMbimInfo(const FwUpdateInfo& info);

// The package size checks of the update modes.
void checkPackages(const RoundModes& modes, const FwUpdateInfo& info);

// The eSIM test profile, at most once per service run.
void deleteEsimTestProfileOnce(const FwUpdateInfo& info);

// The factory-mode result of a round that found nothing to flash.
void recordNothingToFlash(const FwUpdateInfo& info);

// Writes "NewFwPackage" / "Config_Inst" for the update modes: 2 pending flash, 4 done.
void recordPackageFlags(const RoundModes& modes, bool flash);

// HPUE correction and customization, after the library part.
void prepareHpueCorrection();
void runCustomization();

// The multi-IMSI rule: true when the round must become nothing to flash without a reset.
bool multiImsiSkipsRound(const FwUpdateInfo& info);

}  // namespace bridge
