#pragma once
// The modem and SIM information round: UpdateMbnInfo fills the worker's FwUpdateInfo before
// every image-matching query, and GetIccidInformation reads the SIM's ICCID through the AT
// tunnel.
#include "common/win32_types.h"

// TRUE when the record was filled; FALSE with whatever succeeded before the failure kept.
BOOL UpdateMbnInfo();
// Always 1; NextIccid holds the ICCID when the modem gave one.
int GetIccidInformation();
