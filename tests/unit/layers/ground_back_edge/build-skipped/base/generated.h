#pragma once

#include "velmira/jni/onload.h"
