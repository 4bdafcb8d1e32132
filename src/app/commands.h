#pragma once

// The commands the front ends offer besides the update run: the full check and the manual install.
#include "app/full_check.h"
#include "app/manual_install.h"
#include "check/check_engine.h"
