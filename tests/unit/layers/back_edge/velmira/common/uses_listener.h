#pragma once

#include "velmira/link/listener.h"
