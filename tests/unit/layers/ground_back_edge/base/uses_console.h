#pragma once

#include "velmira/common/console_messages.h"
