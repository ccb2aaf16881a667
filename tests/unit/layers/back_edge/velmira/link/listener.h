#pragma once

#include "velmira/common/uses_listener.h"
