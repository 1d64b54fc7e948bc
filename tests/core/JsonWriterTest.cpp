#include "core/JsonWriter.h"
#include <gtest/gtest.h>
