#pragma once
// Floor 2, the program model: an instrument program's records, block map and
// headers, connections and their processing order, the record stream and its
// upgrades, effect catalogue, the programs and voices the kernel runs
// (Program, VekProgram, Voice) and the glue modules use to read them. Plain
// C++; it includes core/ and the modules beside it.
//
// Thread contract: the record, connection and stream types are plain values,
// usable on any thread. A program and its voices are built on the thread that
// builds the kernel and from then on run on the audio thread only, where
// nothing allocates or locks. Details in each header.

#include "engine/program/connection.h"
#include "engine/program/processing_order.h"
#include "engine/program/program.h"
#include "engine/program/program_base.h"
#include "engine/program/program_records.h"
#include "engine/program/record_stream.h"
#include "engine/program/record_upgrade.h"
#include "engine/program/voice.h"
