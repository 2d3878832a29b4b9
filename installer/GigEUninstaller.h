// Removes the filter's recorded OEM INF copies with the shared UninstallDriver.
#pragma once

#include "UninstallBase.h"

class CGigEUninstaller : public CUninstallBase {};
