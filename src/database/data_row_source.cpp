#include "suite/data_row_source.h"
