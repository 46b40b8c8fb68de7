#pragma once
// Everything of VexoSrv::Algorithm in one include.

#include "helper/algorithm/hex.h"
#include "helper/algorithm/memory.h"
#include "helper/algorithm/number.h"
#include "helper/algorithm/scalar_text.h"
#include "helper/algorithm/string.h"
