#pragma once

#include "base/bounded_text.h"
