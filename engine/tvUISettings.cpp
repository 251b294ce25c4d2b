/*
 * Defines the one settings object that the whole application shares.
 */
#include "tvUISettings.h"

tvUISettings theUISettings;
