// The image window record as the framework and the scheme tests see it.
#pragma once

#include "ImagePageInfo.h"
