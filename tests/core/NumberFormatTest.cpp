#include "core/NumberFormat.h"
#include <gtest/gtest.h>
