// Anchors the qm_base library; the shared result types live in the header.
#include "qm_base/result.h"
