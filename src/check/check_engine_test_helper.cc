#include "check/check_engine_test_helper.h"

#include "check/check_engine.h"

namespace verify {

void SetHashAheadWorkers(int workers) { hash_ahead::g_worker_count = workers; }

}  // namespace verify
