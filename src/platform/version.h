/* The release's version, as plain macros so that both the C++ code and the
   Windows resource compiler read the same source. */
#pragma once

#define TENDARO_VERSION_MAJOR 1
#define TENDARO_VERSION_MINOR 12
#define TENDARO_VERSION_PATCH 2
#define TENDARO_VERSION_BUILD 14
#define TENDARO_PRODUCT_VERSION "1.12.2+14"
#define TENDARO_COMPANY_NAME "Tendaro"
#define TENDARO_PRODUCT_NAME "Tendaro"
#define TENDARO_INTERNAL_NAME "Tendaro"
#define TENDARO_FILE_DESCRIPTION "Tendaro POS"
#define TENDARO_ORIGINAL_FILENAME "Tendaro.exe"
