// Every public interface of the module and its host, and the module's two factories.
#pragma once

#include "zep/base.h"
#include "zep/guids.h"
#include "zep/ptr.h"

#include "zep/common.h"
#include "zep/host.h"
#include "zep/xml.h"

#include "zep/analysis.h"
#include "zep/config.h"
#include "zep/graphml.h"
#include "zep/layout.h"
#include "zep/model.h"
#include "zep/module.h"
#include "zep/notification.h"
#include "zep/property.h"
