#pragma once
// Floor 1, the kernel's low core: what every module needs. Plain C++, no GUI
// library; it includes only platform/.
//
//   KernelGlobals, KernelPanic      the globals a kernel and its modules share
//   ModuleInstance, module dispatch  instances in their pools, and the per-type
//                                    reset, bind and process tables
//   PinBuffer                        the 32-frame buffers between modules
//   module type table (declarations) ids, names, pins, record sizes
//   DelaySlotTable, DelayBlockPool   delay memory of the effects
//   KernelMessage, MessageQueue      the ring records and the rings; the
//   KernelEventRing, KernelMessenger kernel's event ring and message staging
//   global kernel records            the records every program reads
//   stream server, sample loader     streaming of sample files and their
//                                    loading off the audio thread
//
// Thread contract: the audio thread runs the instances, dispatch, pins,
// delay memory, the event ring and the staging; none of that allocates,
// locks, waits or makes a system call. Pools, rings and delay memory are made
// and freed on the thread that builds or destroys the kernel, never while a
// block renders. Each ring has one producer and one consumer thread. The
// stream server and the sample loader run their own worker threads; the audio
// thread only queues requests and reads what is ready, never waiting.
// Details in each header.

#include "core/delay_memory.h"
#include "core/global_kernel_records.h"
#include "core/kernel_event_ring.h"
#include "core/kernel_globals.h"
#include "core/kernel_message.h"
#include "core/message_queue.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "core/module_type_registry.h"
#include "core/pin_buffer.h"
#include "core/sample_loader.h"
#include "core/stream_server.h"
