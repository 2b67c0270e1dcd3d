#include "database/data_row_source.h"
