#pragma once
// The host's value and record types, in one include:
//   VexoSrvExtTypes.h   enumerations, Timestamp, Timespan, Binary, String, ResultPair
//   VexoSrvExtValue.h   Value with its containers and iterators
//   VexoSrvExtRecords.h Session, Context, Message, Alarm, Event, Command, CommandGroup

#include "VexoSrvExtTypes.h"
#include "VexoSrvExtValue.h"
#include "VexoSrvExtRecords.h"
