// Stand-ins for two condition rules the decision calls until their own definitions land.
#include "service/conditions/condition_check.h"

DWORD ConditionCheck::ConsiderUpdateRegistry(DWORD packageFlag) {
  switch (packageFlag) {
    case 1:
    case 2:
    case 3:
    case 6:
      return 1;
    default:
      return 0;
  }
}

DWORD ConditionCheck::IsPowerNotificationAllowed() { return 1; }
