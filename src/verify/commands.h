#pragma once

// The commands the front ends offer besides the update run: the full check and the manual install.
#include "verify/check_engine.h"
#include "verify/full_check.h"
#include "verify/manual_install.h"
