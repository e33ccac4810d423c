#include "platform/loops/loop_decoder.h"

#include "platform/system/system_folders.h"

#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>

namespace CORVANE_ZELKO_NUVO {

namespace {
bool FileExists (const std::string& inPath)
{
    struct stat info;
    return ! inPath.empty() && stat (inPath.c_str(), &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace

VekLoopDecoderLibrary::~VekLoopDecoderLibrary()
{
    Unload();
}

std::string VekLoopDecoderLibrary::GetDefaultLibraryPath()
{
    if (const char* path = std::getenv ("VEK_LOOP_DECODER"); path != nullptr && path[0] == '/')
        return path;
    const std::string resources = GetResourcesFolderPath();
    if (resources.empty())
        return {};
#if defined (__x86_64__) || defined (__aarch64__)
    return resources + "/Third-party/Loop decoder/Linux/x64/libvek_loop_decoder.so";
#else
    return resources + "/Third-party/Loop decoder/Linux/x86/libvek_loop_decoder.so";
#endif
}

int VekLoopDecoderLibrary::Load (const std::string& inPath)
{
    Unload();
    const std::string path = inPath.empty() ? GetDefaultLibraryPath() : inPath;
    if (! FileExists (path))
        return kLoopDecoderLoad_NOT_FOUND;
    // Only a full path is opened: the system's search path never chooses the library.
    if (path[0] != '/')
        return kLoopDecoderLoad_NOT_FOUND;
    void* library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return kLoopDecoderLoad_NOT_LOADABLE;

    auto open = reinterpret_cast<VekLoopOpenFunction> (dlsym (library, "VekLoopOpen"));
    close = reinterpret_cast<VekLoopCloseFunction> (dlsym (library, "VekLoopClose"));
    Create = reinterpret_cast<VekLoopCreateFunction> (dlsym (library, "VekLoopCreate"));
    Delete = reinterpret_cast<VekLoopDeleteFunction> (dlsym (library, "VekLoopDelete"));
    SetOutputSampleRate = reinterpret_cast<VekLoopSetOutputSampleRateFunction> (dlsym (library, "VekLoopSetOutputSampleRate"));
    GetInfo = reinterpret_cast<VekLoopGetInfoFunction> (dlsym (library, "VekLoopGetInfo"));
    GetCreatorInfo = reinterpret_cast<VekLoopGetCreatorInfoFunction> (dlsym (library, "VekLoopGetCreatorInfo"));
    GetSliceInfo = reinterpret_cast<VekLoopGetSliceInfoFunction> (dlsym (library, "VekLoopGetSliceInfo"));
    RenderSlice = reinterpret_cast<VekLoopRenderSliceFunction> (dlsym (library, "VekLoopRenderSlice"));
    const bool complete = open != nullptr && close != nullptr && Create != nullptr && Delete != nullptr
                          && SetOutputSampleRate != nullptr && GetInfo != nullptr && GetCreatorInfo != nullptr
                          && GetSliceInfo != nullptr && RenderSlice != nullptr;
    if (! complete)
    {
        dlclose (library);
        close = nullptr;
        Create = nullptr;
        return kLoopDecoderLoad_NOT_LOADABLE;
    }
    const int32_t outcome = open (kLoopDecoderInterfaceVersion);
    if (outcome != kLoopDecoderLoad_OK)
    {
        dlclose (library);
        close = nullptr;
        Create = nullptr;
        return outcome == kLoopDecoderLoad_TOO_OLD || outcome == kLoopDecoderLoad_TOO_NEW
                       || outcome == kLoopDecoderLoad_SYSTEM_TOO_OLD
                   ? outcome
                   : kLoopDecoderLoad_NOT_LOADABLE;
    }
    handle = library;
    return kLoopDecoderLoad_OK;
}

void VekLoopDecoderLibrary::Unload()
{
    if (handle == nullptr)
        return;
    if (close != nullptr)
        close();
    dlclose (handle);
    handle = nullptr;
    close = nullptr;
    Create = nullptr;
    Delete = nullptr;
    SetOutputSampleRate = nullptr;
    GetInfo = nullptr;
    GetCreatorInfo = nullptr;
    GetSliceInfo = nullptr;
    RenderSlice = nullptr;
}

} // namespace CORVANE_ZELKO_NUVO
