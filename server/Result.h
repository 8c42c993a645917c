#pragma once

// The one Result of both programs (common/Result.h), under the name the service's files include.
#include "common/Result.h"
