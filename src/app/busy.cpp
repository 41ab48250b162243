#include "app/busy.h"

bool busy = false;
