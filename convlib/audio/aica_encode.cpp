#include "pellix.h"
