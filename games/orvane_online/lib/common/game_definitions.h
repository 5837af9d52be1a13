#pragma once

// The game's shared definition tables, each a process-wide instance. The
// type names, underscore first, are the ones the scripts' bindings know.
#include "games/orvane_online/lib/common/aggressiveness.h"
#include "games/orvane_online/lib/common/attribute.h"
#include "games/orvane_online/lib/common/clan_privileges.h"
#include "games/orvane_online/lib/common/class_name.h"
#include "games/orvane_online/lib/common/equipment_slot_list.h"
#include "games/orvane_online/lib/common/item_distribution.h"
#include "games/orvane_online/lib/common/modifier.h"
#include "games/orvane_online/lib/common/object_size.h"
#include "games/orvane_online/lib/common/power_area_size.h"
#include "games/orvane_online/lib/common/power_casting_time.h"
#include "games/orvane_online/lib/common/quest_checks.h"
#include "games/orvane_online/lib/common/race_name.h"
#include "games/orvane_online/lib/common/range.h"
#include "games/orvane_online/lib/common/realm_name.h"
#include "games/orvane_online/lib/common/subclass_name.h"
