#pragma once
// Floor 4, the store: presets, projects, the library and the files that hold
// patterns (the pattern step store itself is in patterns/). The public face:
//
//   CorvaneFindFolder        where files live (settings, library, resources, temp)
//   OpenSettingsPropertiesFile  the small XML ".prefs" files of the settings folder
//   CorvanePreset, VekPreset preset records
//   VekPresetManager         the library index, one per process: scan, attribute
//                            catalogue, per-instrument index, unique names,
//                            preferred start preset (store/corvane_prefered_presets.h)
//   VekPresetChunkManager    the stored project and its project lock
//   VekPresetFilterManager   the filter model (selections, categories, lists), the
//                            current preset, the preset lock, the host state chunk,
//                            project edits, export and import (store/library_export.h)
//   AuthorImageCache         a project's author image (store/library_author_images.h)
//   VekProgramPreset         one program slot's stored records, graph and image
//   EngineMemoryAccess       blocks, words and fields of the project and programs
//   LoadProjectIntoKernel    a project's images handed to a running kernel
//
// Thread contract (details in each header): singletons are made and deleted
// on the thread that creates and deletes plug-in instances; presets and
// filter managers live on the message thread; the host's state calls may
// come from another thread and take the preset lock, then the project lock.
// Nothing here may be called from the audio thread.

#include "store/corvane_find_folder.h"
#include "store/corvane_preset.h"
#include "store/host_state_chunk.h"
#include "store/settings_file.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"
#include "store/vek_preset_manager.h"
#include "store/library_export.h"
#include "store/default_programs.h"
#include "store/engine_image_loader.h"
#include "store/engine_memory_access.h"
#include "store/program_image.h"
