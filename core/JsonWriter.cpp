#include "core/JsonWriter.h"
