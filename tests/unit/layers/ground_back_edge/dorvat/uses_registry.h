#pragma once

#include "velmira/registry/registry.h"
