#include "core/NumberFormat.h"
